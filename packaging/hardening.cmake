# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors

# Debian's hardening flags, as dpkg-buildflags gives them with every hardening
# feature on (bindnow is off by default), for every target. The build type
# keeps its say over optimisation and debug information, and the prefix map,
# which only serves reproducible source packages, is left out. Included before
# the targets are defined.
set(brenzolo_harden_default ON)
if(BRENZOLO_SANITIZE OR BRENZOLO_FUZZ)
    # AddressSanitizer checks the calls that fortification would replace.
    set(brenzolo_harden_default OFF)
endif()
option(BRENZOLO_HARDEN "Build with Debian's hardening flags (from dpkg-buildflags)"
       ${brenzolo_harden_default})

if(BRENZOLO_HARDEN)
    find_program(BRENZOLO_DPKG_BUILDFLAGS dpkg-buildflags)
    if(NOT BRENZOLO_DPKG_BUILDFLAGS)
        message(FATAL_ERROR "dpkg-buildflags, which gives Debian's hardening flags, was not "
                            "found: install dpkg-dev, or configure with -DBRENZOLO_HARDEN=OFF")
    endif()
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${BRENZOLO_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(O|g|ffile-prefix-map=)")
        set(brenzolo_${kind} ${flags})
    endforeach()
    # _FORTIFY_SOURCE does nothing without the optimiser but warn, which
    # -Werror turns into a failed build.
    list(TRANSFORM brenzolo_CPPFLAGS REPLACE "^(-D_FORTIFY_SOURCE=.*)$"
         "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:\\1>")
    add_compile_options(${brenzolo_CPPFLAGS} ${brenzolo_CXXFLAGS})
    add_link_options(${brenzolo_LDFLAGS})

    # Past Debian 12's defaults, where the compiler has it: probes of every
    # page of a large stack frame. (-fcf-protection would be lost at the link:
    # Debian 12's C start files carry no marks for it.)
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-fstack-clash-protection BRENZOLO_HAS_STACK_CLASH_PROTECTION)
    if(BRENZOLO_HAS_STACK_CLASH_PROTECTION)
        add_compile_options(-fstack-clash-protection)
    endif()
endif()
