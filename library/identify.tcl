# tarnwick::spiflash: opening, closing and identifying a flash.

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

