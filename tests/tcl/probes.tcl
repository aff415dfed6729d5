# SPDX-License-Identifier: MIT
# What the Tcl layer's tests ask the simulator, in one place: driver calls
# in the trace, flash patterns, what a device saw.

# Number of calls of a driver entry point since the trace was last cleared.
proc callsOf {entry} {
    set n 0
    for {set i 0} {$i < [ftsim::trace_count]} {incr i} {
        if {[dict get [ftsim::trace_get $i] entry] eq $entry} {
            incr n
        }
    }
    return $n
}

# The reads that brought the chip's replies since the trace was cleared:
# FT_Read calls on D2XX; on USB, where the libftdi1 back end keeps an IN
# transfer in flight whatever it reads, the IN transfers that carried data
# (more than a status-only packet's two bytes).
proc replyReads {} {
    if {!$::usbBackend} {
        return [callsOf FT_Read]
    }
    set n 0
    foreach call [ftsim::trace] {
        if {[dict get $call entry] eq "USB_BulkIn" && [lindex [dict get $call args] 2] > 2} {
            incr n
        }
    }
    return $n
}

# n bytes in which every 4-byte word differs from its neighbours, so a
# shifted or repeated block cannot match.
proc patternBytes {n {salt 0x5A5A5A5A}} {
    set words {}
    for {set a 0} {$a < $n} {incr a 4} {
        lappend words [expr {($a * 2654435761 ^ $salt) & 0xFFFFFFFF}]
    }
    return [string range [binary format I* $words] 0 [expr {$n - 1}]]
}

proc hex {bytes} {
    binary encode hex $bytes
}

proc bytes {hexText} {
    binary decode hex $hexText
}

# MOSI bytes of the most recent selection of the device on (port, pin), in hex.
proc lastMosi {port pin} {
    binary encode hex [dict get [ftsim::device_last_frame $port $pin] mosi]
}

# A child interpreter with the package and a handle table of its own, so
# that handle numbers start at tarnwick0; `fresh ...` runs tarnwick in it.
proc freshInterp {} {
    catch {interp delete child}
    interp create child
    child eval [list set auto_path $::auto_path]
    child eval {package require tarnwick}
}

proc fresh {args} {
    child eval [list tarnwick {*}$args]
}
