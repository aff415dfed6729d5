# tarnwick::spiflash: the built-in table of parts.
namespace eval ::tarnwick::spiflash {
    # JEDEC id (manufacturer, type, capacity) -> part name and size in bytes.
    variable Parts {
        EF3013 {name "Winbond W25X40"       size 524288}
        EF3014 {name "Winbond W25X80"       size 1048576}
        EF4014 {name "Winbond W25Q80"       size 1048576}
        EF4015 {name "Winbond W25Q16"       size 2097152}
        EF4016 {name "Winbond W25Q32"       size 4194304}
        EF4017 {name "Winbond W25Q64"       size 8388608}
        EF4018 {name "Winbond W25Q128"      size 16777216}
        C22015 {name "Macronix MX25L1606E"  size 2097152}
        C22016 {name "Macronix MX25L3206E"  size 4194304}
        C22017 {name "Macronix MX25L6406E"  size 8388608}
        C22018 {name "Macronix MX25L12835F" size 16777216}
        C84016 {name "GigaDevice GD25Q32"   size 4194304}
        C84017 {name "GigaDevice GD25Q64"   size 8388608}
        C84018 {name "GigaDevice GD25Q128"  size 16777216}
        202015 {name "Micron M25P16"        size 2097152}
        202016 {name "Micron M25P32"        size 4194304}
        202017 {name "Micron M25P64"        size 8388608}
        20BA18 {name "Micron N25Q128"       size 16777216}
    }
}
