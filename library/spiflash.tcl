# tarnwick::spiflash: 25-series SPI NOR flash on top of the ::tarnwick
# ensemble: identify, read, erase, program, verify and write whole images.
package require Tcl 8.6
package require tarnwick 1.0

namespace eval ::tarnwick::spiflash {
    namespace export open close identify read erase erasePlan program verify writeImage progress
    namespace ensemble create

    # JEDEC id (manufacturer, type, capacity) -> part name and size in bytes.
    variable Parts {
        EF3013 {name "Winbond W25X40"       size 524288}
        EF3014 {name "Winbond W25X80"       size 1048576}
        EF4014 {name "Winbond W25Q80"       size 1048576}
        EF4015 {name "Winbond W25Q16"       size 2097152}
        EF4016 {name "Winbond W25Q32"       size 4194304}
        EF4017 {name "Winbond W25Q64"       size 8388608}
        EF4018 {name "Winbond W25Q128"      size 16777216}
        C22015 {name "Macronix MX25L1606E"  size 2097152}
        C22016 {name "Macronix MX25L3206E"  size 4194304}
        C22017 {name "Macronix MX25L6406E"  size 8388608}
        C22018 {name "Macronix MX25L12835F" size 16777216}
        C84016 {name "GigaDevice GD25Q32"   size 4194304}
        C84017 {name "GigaDevice GD25Q64"   size 8388608}
        C84018 {name "GigaDevice GD25Q128"  size 16777216}
        202015 {name "Micron M25P16"        size 2097152}
        202016 {name "Micron M25P32"        size 4194304}
        202017 {name "Micron M25P64"        size 8388608}
        20BA18 {name "Micron N25Q128"       size 16777216}
    }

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

# ---- opening and identification --------------------------------------------

# Opens MPSSE channel -channel, sets it up for the flash and identifies the
# part. Returns a flash token for the other commands.
proc ::tarnwick::spiflash::open {args} {
    variable Flashes
    variable NextToken
    set o [ParseOptions $args {
        -channel 0 -clock 10000000 -mode 0 -csline DBUS3 -csactive low -size {} -timeout {}
    }]
    set timeout [dict get $o -timeout]
    if {$timeout ne "" && !([string is entier -strict $timeout] && $timeout > 0)} {
        return -code error "bad -timeout \"$timeout\": should be a number of milliseconds above 0"
    }
    set h [tarnwick openChannel [dict get $o -channel]]
    try {
        tarnwick setChannelConfig $h [dict create \
            clockrate [dict get $o -clock] mode [dict get $o -mode] \
            csline [dict get $o -csline] csactive [dict get $o -csactive] \
            xferunits bytes csenable 1 csdisable 1]
        tarnwick initChannel $h
        set part [Describe [ReadId $h] [dict get $o -size]]
    } on error {msg opts} {
        catch {tarnwick closeChannel $h}
        return -options $opts $msg
    }
    set tok spiflash[incr NextToken]
    dict set Flashes $tok [dict merge $part [dict create \
        channel [dict get $o -channel] handle $h clock [dict get $o -clock] \
        mode [dict get $o -mode] timeout [dict get $o -timeout]]]
    return $tok
}

proc ::tarnwick::spiflash::close {tok} {
    variable Flashes
    set h [Get $tok handle]
    dict unset Flashes $tok
    tarnwick closeChannel $h
}

# Reads the JEDEC id again. Returns a dictionary: id (six hexadecimal
# digits), name, size (bytes), and the channel's handle, index, clock, mode.
proc ::tarnwick::spiflash::identify {tok} {
    set part [Get $tok]
    dict set part id [ReadId [dict get $part handle]]
    dict remove $part timeout
}

proc ::tarnwick::spiflash::ReadId {h} {
    variable Opcodes
    set reply [tarnwick readWriteChannel $h [binary format c4 [list [dict get $Opcodes readId] 0 0 0]]]
    binary scan $reply xH6 id
    return [string toupper $id]
}

# Part description for an id: the table's entry, or the given size for a
# part the table does not know.
proc ::tarnwick::spiflash::Describe {id size} {
    variable Parts
    variable MaxSize
    if {$id in {000000 FFFFFF}} {
        return -code error -errorcode {SPIFLASH NODEVICE} \
            "no flash answers: JEDEC id reads $id"
    }
    set part [expr {[dict exists $Parts $id] ? [dict get $Parts $id] : {name unknown}}]
    if {$size ne ""} {
        dict set part size $size
    } elseif {![dict exists $part size]} {
        return -code error -errorcode [list SPIFLASH UNKNOWNID $id] \
            "unknown JEDEC id $id: give the flash size (-size)"
    }
    set size [dict get $part size]
    if {![string is entier -strict $size] || $size <= 0 || $size % 4096} {
        return -code error -errorcode {SPIFLASH SIZE} \
            "bad flash size \"$size\": should be a positive multiple of 4096"
    }
    if {$size > $MaxSize} {
        return -code error -errorcode {SPIFLASH SIZE} \
            "flash size $size needs 4-byte addresses, which are not supported (at most $MaxSize)"
    }
    return [dict merge {id {}} $part [list id $id]]
}

# ---- reading and verifying ---------------------------------------------------

# Reads $length bytes from $offset in one chip-select assertion, in chunks
# so that -progress sees it move.
proc ::tarnwick::spiflash::read {tok offset length args} {
    variable ReadChunk
    set o [ParseOptions $args {-progress {}}]
    CheckRange $tok $offset $length
    set h [Get $tok handle]
    set data {}
    Report [dict get $o -progress] read 0 $length
    if {$length == 0} {
        return $data
    }
    tarnwick writeChannel $h [Command read $offset] {csenable 1 csdisable 0}
    try {
        for {set done 0} {$done < $length} {incr done $n} {
            set n [expr {min($ReadChunk, $length - $done)}]
            set last [expr {$done + $n == $length}]
            append data [tarnwick readChannel $h $n [list csenable 0 csdisable $last]]
            Report [dict get $o -progress] read [expr {$done + $n}] $length
        }
    } on error {msg opts} {
        ReleaseChipSelect $h
        return -options $opts $msg
    }
    return $data
}

# Compares the flash at $offset with $data. Returns the flash address of
# the first differing byte, or -1 when they are equal.
proc ::tarnwick::spiflash::verify {tok offset data args} {
    variable ReadChunk
    set o [ParseOptions $args {-progress {}}]
    set length [string length $data]
    CheckRange $tok $offset $length
    Report [dict get $o -progress] verify 0 $length
    for {set done 0} {$done < $length} {incr done $n} {
        set n [expr {min($ReadChunk, $length - $done)}]
        set got [read $tok [expr {$offset + $done}] $n]
        set want [string range $data $done [expr {$done + $n - 1}]]
        if {![string equal $got $want]} {
            return [expr {$offset + $done + [FirstDifference $got $want]}]
        }
        Report [dict get $o -progress] verify [expr {$done + $n}] $length
    }
    return -1
}

proc ::tarnwick::spiflash::FirstDifference {a b} {
    binary scan $a cu* as
    binary scan $b cu* bs
    set i 0
    foreach x $as y $bs {
        if {$x ne $y} {
            return $i
        }
        incr i
    }
    return -1
}

# ---- erasing -----------------------------------------------------------------

# The fewest erase commands that clear exactly [offset, offset+length) of a
# flash of $size bytes: a list of {kind address}, kind being sector (4 KiB),
# block (64 KiB) or chip. The range must lie on 4 KiB boundaries.
proc ::tarnwick::spiflash::erasePlan {size offset length} {
    variable EraseSpan
    set sector [dict get $EraseSpan sector]
    set block [dict get $EraseSpan block]
    if {$offset % $sector || $length % $sector} {
        return -code error -errorcode {SPIFLASH ALIGN} \
            "erase range [Hex $offset]+[Hex $length] must start and end on $sector-byte boundaries"
    }
    if {$offset == 0 && $length == $size} {
        return {{chip 0}}
    }
    set plan {}
    set end [expr {$offset + $length}]
    for {set a $offset} {$a < $end} {} {
        if {$a % $block == 0 && $a + $block <= $end} {
            lappend plan [list block $a]
            incr a $block
        } else {
            lappend plan [list sector $a]
            incr a $sector
        }
    }
    return $plan
}

# Erases [offset, offset+length), which must lie on 4 KiB boundaries.
proc ::tarnwick::spiflash::erase {tok offset length args} {
    variable EraseSpan
    set o [ParseOptions $args {-progress {}}]
    CheckRange $tok $offset $length
    set plan [erasePlan [Get $tok size] $offset $length]
    set done 0
    Report [dict get $o -progress] erase 0 $length
    foreach step $plan {
        lassign $step kind address
        EraseOne $tok $kind $address
        incr done [expr {$kind eq "chip" ? $length : [dict get $EraseSpan $kind]}]
        Report [dict get $o -progress] erase $done $length
    }
    return [llength $plan]
}

proc ::tarnwick::spiflash::EraseOne {tok kind address} {
    variable Opcodes
    set h [Get $tok handle]
    WriteEnable $h
    if {$kind eq "chip"} {
        tarnwick writeChannel $h [binary format c [dict get $Opcodes chip]]
    } else {
        tarnwick writeChannel $h [Command $kind $address]
    }
    WaitReady $tok $kind
}

# ---- programming -------------------------------------------------------------

# Programs $data at $offset, one page program per page touched, skipping
# pieces that are all 0xFF (programming cannot set bits). The area must
# have been erased; returns the number of bytes sent.
proc ::tarnwick::spiflash::program {tok offset data args} {
    variable PageSize
    set o [ParseOptions $args {-progress {}}]
    set length [string length $data]
    CheckRange $tok $offset $length
    set h [Get $tok handle]
    set blank [string repeat \xFF $PageSize]
    set sent 0
    Report [dict get $o -progress] program 0 $length
    for {set done 0} {$done < $length} {incr done $n} {
        set address [expr {$offset + $done}]
        set n [expr {min($PageSize - $address % $PageSize, $length - $done)}]
        set piece [string range $data $done [expr {$done + $n - 1}]]
        if {![string equal $piece [string range $blank 0 [expr {$n - 1}]]]} {
            ProgramPage $tok $address $piece
            incr sent $n
        }
        Report [dict get $o -progress] program [expr {$done + $n}] $length
    }
    return $sent
}

proc ::tarnwick::spiflash::ProgramPage {tok address piece} {
    set h [Get $tok handle]
    WriteEnable $h
    tarnwick writeChannel $h [Command pageProgram $address]$piece
    WaitReady $tok page
}

# ---- whole images --------------------------------------------------------------

# Makes the flash hold $data at $offset: reads the 4 KiB sectors the image
# covers, erases only those that differ (bytes of those sectors outside
# the image are kept), programs them and verifies the image. Returns a
# dictionary: sectors, erased (sectors), erasecommands, programmed (bytes).
proc ::tarnwick::spiflash::writeImage {tok offset data args} {
    set o [ParseOptions $args {-progress {}}]
    set progress [dict get $o -progress]
    set length [string length $data]
    CheckRange $tok $offset $length
    lassign [SectorSpan $offset $length] first last
    set old [read $tok $first [expr {$last - $first}] -progress $progress]
    set new [Splice $old [expr {$offset - $first}] $data]
    set changed [ChangedSectors $old $new $first]
    set commands [EraseRuns $tok $changed $progress]
    set programmed [ProgramSectors $tok $changed $new $first $progress]
    set bad [verify $tok $offset $data -progress $progress]
    if {$bad >= 0} {
        return -code error -errorcode [list SPIFLASH VERIFY $bad] \
            "verify failed at [Hex $bad]"
    }
    dict create sectors [expr {($last - $first) / 4096}] erased [llength $changed] \
        erasecommands $commands programmed $programmed
}

# The 4 KiB-aligned span covering [offset, offset+length).
proc ::tarnwick::spiflash::SectorSpan {offset length} {
    set first [expr {$offset / 4096 * 4096}]
    set last [expr {($offset + $length + 4095) / 4096 * 4096}]
    list $first $last
}

proc ::tarnwick::spiflash::Splice {old at data} {
    set end [expr {$at + [string length $data]}]
    binary format a*a*a* [string range $old 0 [expr {$at - 1}]] $data [string range $old $end end]
}

# Addresses of the sectors whose contents must change.
proc ::tarnwick::spiflash::ChangedSectors {old new base} {
    set changed {}
    for {set i 0} {$i < [string length $old]} {incr i 4096} {
        set j [expr {$i + 4095}]
        if {![string equal [string range $old $i $j] [string range $new $i $j]]} {
            lappend changed [expr {$base + $i}]
        }
    }
    return $changed
}

# Erases each run of adjacent changed sectors with the fewest commands;
# returns how many erase commands that took.
proc ::tarnwick::spiflash::EraseRuns {tok sectors progress} {
    set total [expr {[llength $sectors] * 4096}]
    set done 0
    set commands 0
    Report $progress erase 0 $total
    foreach run [Runs $sectors] {
        lassign $run start length
        incr commands [erase $tok $start $length]
        incr done $length
        Report $progress erase $done $total
    }
    return $commands
}

# Sector addresses (ascending) -> list of {start length} runs.
proc ::tarnwick::spiflash::Runs {sectors} {
    set runs {}
    foreach a $sectors {
        if {[llength $runs] && [lindex $runs end 0] + [lindex $runs end 1] == $a} {
            lset runs end 1 [expr {[lindex $runs end 1] + 4096}]
        } else {
            lappend runs [list $a 4096]
        }
    }
    return $runs
}

proc ::tarnwick::spiflash::ProgramSectors {tok sectors new base progress} {
    set total [expr {[llength $sectors] * 4096}]
    set done 0
    set sent 0
    Report $progress program 0 $total
    foreach a $sectors {
        set i [expr {$a - $base}]
        incr sent [program $tok $a [string range $new $i [expr {$i + 4095}]]]
        incr done 4096
        Report $progress program $done $total
    }
    return $sent
}

# ---- the bus: commands, write enable, busy polling ------------------------------

# Opcode followed by a 24-bit address, most significant byte first.
proc ::tarnwick::spiflash::Command {name address} {
    variable Opcodes
    binary format cc3 [dict get $Opcodes $name] \
        [list [expr {$address >> 16 & 0xFF}] [expr {$address >> 8 & 0xFF}] [expr {$address & 0xFF}]]
}

proc ::tarnwick::spiflash::WriteEnable {h} {
    variable Opcodes
    tarnwick writeChannel $h [binary format c [dict get $Opcodes writeEnable]]
}

# Polls the status register until the write-in-progress bit clears, within
# one chip-select assertion (the chip repeats the status byte while
# selected). Gives up after the part's limit for $kind, or -timeout.
proc ::tarnwick::spiflash::WaitReady {tok kind} {
    variable Opcodes
    variable BusyLimits
    set h [Get $tok handle]
    set limit [Get $tok timeout]
    if {$limit eq ""} {
        set limit [dict get $BusyLimits $kind]
    }
    set deadline [expr {[clock milliseconds] + $limit}]
    tarnwick writeChannel $h [binary format c [dict get $Opcodes readStatus]] {csenable 1 csdisable 0}
    try {
        while {[Busy [tarnwick readChannel $h 16 {csenable 0 csdisable 0}]]} {
            if {[clock milliseconds] > $deadline} {
                return -code error -errorcode [list SPIFLASH TIMEOUT $kind] \
                    "flash still busy after $limit ms ($kind [expr {$kind eq "page" ? "program" : "erase"}])"
            }
        }
    } finally {
        ReleaseChipSelect $h
    }
}

# True when the last status byte read still has write-in-progress set.
proc ::tarnwick::spiflash::Busy {statusBytes} {
    binary scan $statusBytes x[expr {[string length $statusBytes] - 1}]cu status
    expr {$status & 0x01}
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
