# tarnwick::spiflash: the program, erase and busy-poll operations.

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

# ---- write enable and busy polling ---------------------------------------------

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

