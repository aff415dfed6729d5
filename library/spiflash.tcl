# tarnwick::spiflash: 25-series SPI NOR flash on top of the ::tarnwick
# ensemble: identify, read, erase, program, verify and write whole images.
# This file holds the namespace, its state and the helpers every part of
# the package shares; pkgIndex.tcl sources the rest after it.
package require Tcl 8.6
package require tarnwick 1.0

namespace eval ::tarnwick::spiflash {
    namespace export open close identify read erase erasePlan program verify writeImage progress
    namespace ensemble create

    variable Opcodes {
        readId 0x9F readStatus 0x05 writeEnable 0x06 read 0x03 pageProgram 0x02
        sector 0x20 block 0xD8 chip 0xC7
    }
    # Bytes each erase kind clears, and the worst-case busy times (ms) of
    # common parts with some margin: a poll gives up after these.
    variable EraseSpan {sector 4096 block 65536}
    variable BusyLimits {page 100 sector 2000 block 5000 chip 400000}

    variable PageSize 256
    variable ReadChunk 65536
    # Three address bytes reach 16 MiB; larger parts need 4-byte addressing.
    variable MaxSize 16777216

    variable Flashes {}
    variable NextToken 0
}

# ---- the bus: commands and chip select ----------------------------------------

# Opcode followed by a 24-bit address, most significant byte first.
proc ::tarnwick::spiflash::Command {name address} {
    variable Opcodes
    binary format cc3 [dict get $Opcodes $name] \
        [list [expr {$address >> 16 & 0xFF}] [expr {$address >> 8 & 0xFF}] [expr {$address & 0xFF}]]
}

# Releases the chip select without clocking: a byte transfer of length 0.
# Errors are dropped: this runs on the way out of a failure.
proc ::tarnwick::spiflash::ReleaseChipSelect {h} {
    catch {tarnwick writeChannel $h {} {csenable 0 csdisable 1}}
}


# ---- helpers ----------------------------------------------------------------------

proc ::tarnwick::spiflash::Get {tok {key {}}} {
    variable Flashes
    if {![dict exists $Flashes $tok]} {
        return -code error -errorcode {SPIFLASH TOKEN} "unknown flash \"$tok\""
    }
    if {$key eq ""} {
        return [dict get $Flashes $tok]
    }
    dict get $Flashes $tok $key
}

proc ::tarnwick::spiflash::CheckRange {tok offset length} {
    set size [Get $tok size]
    foreach {what v} [list offset $offset length $length] {
        if {![string is entier -strict $v] || $v < 0} {
            return -code error -errorcode {SPIFLASH RANGE} \
                "bad $what \"$v\": should be an integer 0 or more"
        }
    }
    if {$offset + $length > $size} {
        return -code error -errorcode {SPIFLASH RANGE} \
            "range [Hex $offset]+[Hex $length] goes past the end of the flash ([Hex $size] bytes)"
    }
}

# Options as a dictionary over the defaults; unknown names are an error.
proc ::tarnwick::spiflash::ParseOptions {words defaults} {
    if {[llength $words] % 2} {
        return -code error "missing value for option \"[lindex $words end]\""
    }
    foreach {name value} $words {
        if {![dict exists $defaults $name]} {
            return -code error "bad option \"$name\": must be [join [dict keys $defaults] {, }]"
        }
        dict set defaults $name $value
    }
    return $defaults
}

proc ::tarnwick::spiflash::Report {progress phase done total} {
    if {$progress ne ""} {
        {*}$progress $phase $done $total
    }
}

proc ::tarnwick::spiflash::Hex {n} {
    format 0x%06X $n
}

package provide tarnwick::spiflash 1.0
