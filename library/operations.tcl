# tarnwick::spiflash: the program, erase and busy-poll operations on the
# bus. Their callers (image.tcl) have checked the range, the protection
# and the address mode.

# Sends one erase of the plan, {size address} or {chip 0}, and waits for it.
proc ::tarnwick::spiflash::EraseStep {tok step} {
    lassign $step size address
    set h [Get $tok handle]
    WriteEnable $tok
    if {$size eq "chip"} {
        tarnwick writeChannel $h [binary format c [Get $tok chip]]
    } else {
        tarnwick writeChannel $h [Command $tok [dict get [Get $tok erase] $size] $address]
    }
    WaitReady $tok $size
}

# Programs $data at $offset, one page program per page touched, skipping
# pieces that are all 0xFF (programming cannot set bits). Returns the
# number of bytes sent.
proc ::tarnwick::spiflash::ProgramData {tok offset data progress} {
    set pageSize [Get $tok page]
    set length [string length $data]
    set blank [string repeat \xFF $pageSize]
    set sent 0
    Report $progress program 0 $length
    for {set done 0} {$done < $length} {incr done $n} {
        set address [expr {$offset + $done}]
        set n [expr {min($pageSize - $address % $pageSize, $length - $done)}]
        set piece [string range $data $done [expr {$done + $n - 1}]]
        if {![string equal $piece [string range $blank 0 [expr {$n - 1}]]]} {
            ProgramPage $tok $address $piece
            incr sent $n
        }
        Report $progress program [expr {$done + $n}] $length
    }
    return $sent
}

proc ::tarnwick::spiflash::ProgramPage {tok address piece} {
    WriteEnable $tok
    tarnwick writeChannel [Get $tok handle] [Command $tok pageProgram $address]$piece
    WaitReady $tok page
}

# ---- write enable and busy polling ---------------------------------------------

# Write enable, then the status register: a latch that did not set (a
# part that is busy, powered down or not listening) is an error, since
# the program or erase after it would be ignored.
proc ::tarnwick::spiflash::WriteEnable {tok {opcode writeEnable}} {
    variable Opcodes
    set h [Get $tok handle]
    tarnwick writeChannel $h [binary format c [dict get $Opcodes $opcode]]
    if {$opcode eq "writeEnable"} {
        set status [ReadStatus $h]
        if {($status & 0x03) != 0x02} {
            return -code error -errorcode [list SPIFLASH WRITEENABLE $status] \
                [format "write enable did not latch: status reads 0x%02X" $status]
        }
    }
}

proc ::tarnwick::spiflash::ReadStatus {h} {
    variable Opcodes
    binary scan [tarnwick readWriteChannel $h [binary format cx [dict get $Opcodes readStatus]]] xcu status
    return $status
}

# Polls the status register until the write-in-progress bit clears, within
# one chip-select assertion (the chip repeats the status byte while
# selected). Gives up after the part's maximum time for $kind (page, an
# erase size, chip or status) with margin, or the caller's -timeout.
proc ::tarnwick::spiflash::WaitReady {tok kind} {
    variable Opcodes
    set h [Get $tok handle]
    set limit [BusyLimit $tok $kind]
    set deadline [expr {[clock milliseconds] + $limit}]
    tarnwick writeChannel $h [binary format c [dict get $Opcodes readStatus]] {csenable 1 csdisable 0}
    try {
        while {[Busy [tarnwick readChannel $h 16 {csenable 0 csdisable 0}]]} {
            if {[clock milliseconds] > $deadline} {
                return -code error -errorcode [list SPIFLASH TIMEOUT [TimeoutKind $kind]] \
                    "flash still busy after $limit ms ([OperationName $kind])"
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
