# tarnwick::spiflash: reading, verifying and writing whole images.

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

