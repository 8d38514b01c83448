# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors

# The icon drawn in brenzolo.svg, as PNGs rendered at build time: the copy
# built into the program and the hicolor PNGs then show without Qt's SVG
# plugins, which a Qt Widgets program does not otherwise pull in.
include(GNUInstallDirs)

find_program(BRENZOLO_RSVG_CONVERT rsvg-convert)
if(NOT BRENZOLO_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert, which renders the icon, was not found: "
                        "install librsvg2-bin")
endif()

set(BRENZOLO_ICON_SIZES 16 22 24 32 48 64 128 256)

# Renders the icon into the current binary directory, compiles the PNGs into
# target under :/icons/<size>x<size>/brenzolo.png and installs them into the
# hicolor theme. Called from the directory that defines target, since a
# generated file is only built for targets of the directory that generates it.
function(brenzolo_add_icon target)
    set(svg ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/brenzolo.svg)
    set(pngs)
    foreach(size IN LISTS BRENZOLO_ICON_SIZES)
        set(dir ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size})
        add_custom_command(
            OUTPUT ${dir}/brenzolo.png
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${BRENZOLO_RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/brenzolo.png ${svg}
            DEPENDS ${svg}
            COMMENT "Rendering the ${size}x${size} icon"
            VERBATIM)
        list(APPEND pngs ${dir}/brenzolo.png)
        install(FILES ${dir}/brenzolo.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    qt_add_resources(${target} brenzolo_icon
        PREFIX /icons
        BASE ${CMAKE_CURRENT_BINARY_DIR}/icons
        FILES ${pngs})
endfunction()
