# The distribution's hardening flags, for the program and everything built with it:
#   duskave_hardening_flags(<debian-architecture>)
# takes the values dpkg-buildflags gives for the target machine where it is installed (with
# hardening=+all, bind-now included), and for every kind of hardening that it does not give, or
# all of them without it, the standard flag:
#   -D_FORTIFY_SOURCE=2, -fstack-protector-strong, -Wformat -Werror=format-security,
#   -fcf-protection (x86-64) or -mbranch-protection=standard (arm64), -Wl,-z,relro,
#   -Wl,-z,now, and position-independent code (PIE) where the compiler does not make it anyway.
# Optimisation and debugging information stay the build type's: dpkg-buildflags' -g and -O,
# and its flags for reproducible builds, are not taken.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

function(duskave_hardening_flags debian_architecture)
  set(compile "")
  set(link "")
  find_program(DUSKAVE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(DUSKAVE_DPKG_BUILDFLAGS)
    set(host "")
    if(debian_architecture)
      set(host DEB_HOST_ARCH=${debian_architecture})
    endif()
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
                "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all optimize=-all"
                DEB_BUILD_OPTIONS= ${host} ${DUSKAVE_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_VARIABLE complaint
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(WARNING "dpkg-buildflags --get ${kind} failed (${status}): ${complaint}")
        continue()
      endif()
      separate_arguments(value UNIX_COMMAND "${value}")
      foreach(flag IN LISTS value)
        if(flag MATCHES "^-(g|O)")
          continue()
        elseif(kind STREQUAL "LDFLAGS")
          list(APPEND link "${flag}")
        else()
          list(APPEND compile "${flag}")
        endif()
      endforeach()
    endforeach()
  endif()

  # Each kind of hardening: the pattern that finds it among the flags taken, and its flags.
  if(debian_architecture STREQUAL "arm64")
    set(control_flow -mbranch-protection=standard)
  else()
    set(control_flow -fcf-protection)
  endif()
  list(JOIN compile " " taken)
  if(NOT taken MATCHES "-D_FORTIFY_SOURCE=")
    # A compiler may define its own level: one value, with no redefinition warning.
    list(APPEND compile -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  if(NOT taken MATCHES "-fstack-protector")
    list(APPEND compile -fstack-protector-strong)
  endif()
  if(NOT taken MATCHES "-Werror=format-security")
    list(APPEND compile -Wformat -Werror=format-security)
  endif()
  if(NOT taken MATCHES "-fcf-protection|-mbranch-protection")
    check_cxx_compiler_flag(${control_flow} DUSKAVE_HAS_CONTROL_FLOW_PROTECTION)
    if(DUSKAVE_HAS_CONTROL_FLOW_PROTECTION)
      list(APPEND compile ${control_flow})
    endif()
  endif()
  list(JOIN link " " taken)
  if(NOT taken MATCHES "-z,relro")
    list(APPEND link -Wl,-z,relro)
  endif()
  if(NOT taken MATCHES "-z,now")
    list(APPEND link -Wl,-z,now)
  endif()
  check_cxx_source_compiles("#ifndef __PIE__\n#error not PIE\n#endif\nint main() {}"
                            DUSKAVE_COMPILER_MAKES_PIE)
  if(NOT DUSKAVE_COMPILER_MAKES_PIE)
    list(APPEND compile -fPIE)
    list(APPEND link -fPIE -pie)  # -fPIE for the code that link-time optimisation makes
  endif()

  add_compile_options(${compile})
  add_link_options(${link})
  list(JOIN compile " " compile)
  list(JOIN link " " link)
  message(STATUS "Hardening flags: ${compile}; linking: ${link}")
endfunction()
