# SPDX-License-Identifier: MIT
# Shared set-up for the tcltest files: the package from the build tree, the
# simulator's control package, and a clean simulator.
package require tcltest 2.5
namespace import ::tcltest::*

if {![info exists ::env(TARNWICK_BUILD_DIR)]} {
    error "TARNWICK_BUILD_DIR must name the build directory"
}
set ::buildDir [file normalize $::env(TARNWICK_BUILD_DIR)]
set ::auto_path [linsert $::auto_path 0 $::buildDir [file join $::buildDir sim]]
package require tarnwick 1.0
# The package's shared library in the build tree, by the name its package
# index loads: tarnwick10.dll, or on Unix the soname libtarnwick10.so.1.
set ::library [file join $::buildDir [expr {$::tcl_platform(platform) eq "windows"
    ? "tarnwick10.dll" : "libtarnwick10[info sharedlibextension].1"}]]
# On the libftdi1 back end the chips are USB devices of this process: the
# control package is then the one that hosts them in a umockdev testbed
# (the process runs under umockdev's preload library).
set ::usbBackend [expr {[info exists ::env(TARNWICK_DRIVER)] && $::env(TARNWICK_DRIVER) eq "libftdi1"}]
if {$::usbBackend} {
    package ifneeded ftsim 1.0 [list load [file join $::buildDir sim usb libftsimusb.so] Ftsimusb]
}
package require ftsim
# A fault that means the same on both back ends goes through driverFault;
# what only the D2XX driver's calls can do (a read that returns fewer bytes
# with FT_OK, a byte lost on the way) stays on the simulated D2XX driver.
testConstraint d2xx [expr {!$::usbBackend}]
# The trace entry of a write toward the chip: the D2XX driver's FT_Write,
# or on USB the bulk OUT transfer the libftdi1 back end makes of each
# FT_Write (one URB whatever its length: the front end takes any).
set ::chipWrite [expr {$::usbBackend ? "USB_BulkOut" : "FT_Write"}]
# What only the USB front end has: its URBs in the trace.
testConstraint usb $::usbBackend

# A driver fault on the path toward the chip (write) or from it (read), at
# the nth call from now on (entry "*": any call), sticky as ftsim::fault's:
# on D2XX the nth FT_Write or FT_Read returns FT_IO_ERROR; on USB the nth
# bulk OUT or IN transfer (any transfer, for "*") completes with -EPROTO,
# the error a host controller reports when a packet's transaction fails.
# Which transfer is the nth on USB depends on the modelled time between the
# program's calls (the latency timer's status-only packets are transfers
# too), so there the rule comes with catch-up off.
proc driverFault {direction nth {sticky 0}} {
    set entry [dict get {write {FT_Write USB_BulkOut} read {FT_Read USB_BulkIn} * {* *}} $direction]
    if {$::usbBackend} {
        ftsim::catch_up 0
    }
    ftsim::fault [lindex $entry $::usbBackend] $nth [expr {$::usbBackend ? 71 : 4}] $sticky
}
# Emulating a USB request takes more wall time than the modelled USB time it
# stands for, and that cost is the emulation's, not the program's (the USB
# front end leaves it out of the host's time), so a time-out the program
# counts on its own clock may end after less modelled time than it spans.
testConstraint hostClockTimeouts [expr {!$::usbBackend}]

# A clean simulator with the given topology ("" keeps the default one).
proc simReset {{topology ""}} {
    ftsim::reset
    if {$topology ne ""} {
        ftsim::set_topology $topology
    }
}

# Opens and initialises channel $index with the given configuration changes.
proc openInit {{index 0} {config {}}} {
    set h [tarnwick openChannel $index]
    tarnwick setChannelConfig $h $config
    tarnwick initChannel $h
    return $h
}

testConstraint sanitized [info exists ::env(ASAN_OPTIONS)]

# What this Tcl reports when Tcl_GetIntFromObj or Tcl_GetLongFromObj refuses
# a word, given the {message code} a table states for 64-bit Unix. Where long
# has 32 bits (Windows), a word that is no integer carries TCL VALUE NUMBER
# instead of TCL VALUE INTEGER, and Tcl itself refuses a value beyond 32 bits
# before any range check of the package sees it. The word is only looked at
# through fresh copies ([format %s]), since Tcl's code depends on the
# object's internal form and the test still has to pass the word as written.
proc tclRefusal {message code {value x}} {
    if {$::tcl_platform(wordSize) == 4 && [string is wideinteger -strict [format %s $value]]
            && ![string is integer -strict [format %s $value]]} {
        catch {string repeat a [format %s $value]} message options
        return [list $message [dict get $options -errorcode]]
    }
    if {$code eq {TCL VALUE INTEGER}} {
        catch {string repeat a [format %s $value]} - options
        set code [dict get $options -errorcode]
    }
    return [list $message $code]
}
