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
# The package's shared library in the build tree, by its platform name.
set ::library [file join $::buildDir [expr {$::tcl_platform(platform) eq "windows" ? "" : "lib"}]tarnwick10[info sharedlibextension]]
package require ftsim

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
