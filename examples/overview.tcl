# Loads tarnwick on the simulated driver and shows what it offers: the
# subcommands of ::tarnwick and the MPSSE channels the driver lists.
set build [expr {[info exists env(TARNWICK_BUILD_DIR)] ? $env(TARNWICK_BUILD_DIR) : "build"}]
set auto_path [linsert $auto_path 0 $build]
puts "tarnwick [package require tarnwick] ([::tarnwick::pkgconfig get copyright])"
puts "subcommands: [dict keys [namespace ensemble configure ::tarnwick -map]]"
set n [tarnwick getNumChannels]
puts "MPSSE channels: $n"
for {set i 0} {$i < $n} {incr i} {
    puts "  $i: [tarnwick getChannelInfo $i]"
}
