# tarnwick::spiflash: pure Tcl, on the tarnwick package.
package ifneeded tarnwick::spiflash 1.0 [list apply {{dir} {
    source [file join $dir spiflash.tcl]
    source [file join $dir progress.tcl]
}} $dir]
