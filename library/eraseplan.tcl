# tarnwick::spiflash: erase plans.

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

