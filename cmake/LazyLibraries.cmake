# Third-party libraries that a program needs only for some of its work (mail, directory, web, audio formats)
# are opened when first used instead of at every start: the program links an entry point for each function
# the library exports, which jumps through a table that its first call fills (cmake/lazy/LazyResolve.c opens
# the library by its soname). With --as-needed the real library then satisfies nothing at link time and
# leaves the program's list of needed libraries. The entry points are hidden: the libraries themselves, and
# others that load them, bind to each other directly. x86-64 only; elsewhere the libraries are linked as usual.
#   zuruzi_lazy_libraries(<program> <library file> ...); ZURUZI_LAZY_LIBRARIES tells whether it took effect.
function(zuruzi_lazy_libraries target)
  set(ZURUZI_LAZY_LIBRARIES OFF PARENT_SCOPE)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" OR ZURUZI_SANITIZE OR ZURUZI_FUZZ)
    return()
  endif()
  set(ZURUZI_LAZY_LIBRARIES ON PARENT_SCOPE)
  find_program(ZURUZI_NM nm REQUIRED)
  find_program(ZURUZI_OBJDUMP objdump REQUIRED)
  set(_sources ${PROJECT_SOURCE_DIR}/cmake/lazy/LazyResolve.c)
  foreach(_file IN LISTS ARGN)
    get_filename_component(_real ${_file} REALPATH)
    execute_process(COMMAND ${ZURUZI_OBJDUMP} -p ${_real} OUTPUT_VARIABLE _dump COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "SONAME +([^\n ]+)" _m "${_dump}")
    set(_soname ${CMAKE_MATCH_1})
    execute_process(COMMAND ${ZURUZI_NM} -D --defined-only ${_real} OUTPUT_VARIABLE _syms COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" _syms "${_syms}")
    set(_functions "")
    set(_data "")
    foreach(_line IN LISTS _syms)
      # "<address> <type> <name>[@[@]version]": functions (T) get an entry point; data (B, D, R) a stand-in of
      # its own only where a header takes nothing but its address (LDAP_OPT_ON).
      if(_line MATCHES "^[0-9a-f]+ T ([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND _functions ${CMAKE_MATCH_1})
      elseif(_line MATCHES "^[0-9a-f]+ [BDR] (ber_pvt_opt_on)(@|$)")
        list(APPEND _data ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _functions)
    string(MAKE_C_IDENTIFIER ${_soname} _id)
    set(_asm "")
    string(APPEND _asm "  .data\n  .balign 8\nzz_${_id}_table:\n")
    set(_i 0)
    foreach(_f IN LISTS _functions)
      string(APPEND _asm "  .quad zz_${_id}_r${_i}\n")
      math(EXPR _i "${_i} + 1")
    endforeach()
    string(APPEND _asm "zz_${_id}_names:\n")
    set(_i 0)
    foreach(_f IN LISTS _functions)
      string(APPEND _asm "  .quad zz_${_id}_n${_i}\n")
      math(EXPR _i "${_i} + 1")
    endforeach()
    list(LENGTH _functions _count)
    # The library's descriptor: soname, names, table, count, handle (struct zuruzi_lazy_library).
    string(APPEND _asm "zz_${_id}_library:\n  .quad zz_${_id}_soname, zz_${_id}_names, zz_${_id}_table, ${_count}, 0\n")
    foreach(_d IN LISTS _data)
      string(APPEND _asm "  .globl ${_d}\n  .hidden ${_d}\n  .type ${_d}, @object\n  .size ${_d}, 1\n${_d}:\n  .byte 0\n")
    endforeach()
    string(APPEND _asm "  .section .rodata\nzz_${_id}_soname:\n  .asciz \"${_soname}\"\n")
    set(_i 0)
    foreach(_f IN LISTS _functions)
      string(APPEND _asm "zz_${_id}_n${_i}:\n  .asciz \"${_f}\"\n")
      math(EXPR _i "${_i} + 1")
    endforeach()
    string(APPEND _asm "  .text\n")
    set(_i 0)
    foreach(_f IN LISTS _functions)
      math(EXPR _off "${_i} * 8")
      string(APPEND _asm "  .globl ${_f}\n  .hidden ${_f}\n  .type ${_f}, @function\n${_f}:\n  jmp *zz_${_id}_table+${_off}(%rip)\n"
                         "zz_${_id}_r${_i}:\n  pushq $${_i}\n  jmp zz_${_id}_resolve\n")
      math(EXPR _i "${_i} + 1")
    endforeach()
    # The first call: the argument registers (and %rax, the vector count of a variadic call) are kept while
    # the resolver runs, then the call goes on to the real function as if made directly.
    string(APPEND _asm "zz_${_id}_resolve:\n"
      "  pushq %rdi\n  pushq %rsi\n  pushq %rdx\n  pushq %rcx\n  pushq %r8\n  pushq %r9\n  pushq %rax\n"
      "  subq $128, %rsp\n"
      "  movdqu %xmm0, 0(%rsp)\n  movdqu %xmm1, 16(%rsp)\n  movdqu %xmm2, 32(%rsp)\n  movdqu %xmm3, 48(%rsp)\n"
      "  movdqu %xmm4, 64(%rsp)\n  movdqu %xmm5, 80(%rsp)\n  movdqu %xmm6, 96(%rsp)\n  movdqu %xmm7, 112(%rsp)\n"
      "  leaq zz_${_id}_library(%rip), %rdi\n  movq 184(%rsp), %rsi\n"
      "  pushq %rbx\n  movq %rsp, %rbx\n  andq $-16, %rsp\n  call zuruzi_lazy_resolve@PLT\n  movq %rbx, %rsp\n  popq %rbx\n"
      "  movq %rax, %r11\n"
      "  movdqu 0(%rsp), %xmm0\n  movdqu 16(%rsp), %xmm1\n  movdqu 32(%rsp), %xmm2\n  movdqu 48(%rsp), %xmm3\n"
      "  movdqu 64(%rsp), %xmm4\n  movdqu 80(%rsp), %xmm5\n  movdqu 96(%rsp), %xmm6\n  movdqu 112(%rsp), %xmm7\n"
      "  addq $128, %rsp\n"
      "  popq %rax\n  popq %r9\n  popq %r8\n  popq %rcx\n  popq %rdx\n  popq %rsi\n  popq %rdi\n"
      "  addq $8, %rsp\n  jmp *%r11\n")
    # One block of assembly in a C source (no assembler language needed); written only when it changes,
    # so a configure run rebuilds nothing.
    string(REPLACE "\"" "\\\"" _asm "${_asm}")
    string(REGEX REPLACE "\n$" "" _asm "${_asm}")
    string(REPLACE "\n" "\\n\"\n\"" _asm "${_asm}")
    set(_c "/* Entry points of ${_soname}, opened on first use. Generated by cmake/LazyLibraries.cmake. */\n")
    string(APPEND _c "__asm__(\"${_asm}\\n\");\n")
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/lazy/${target}_${_id}.c)
    file(WRITE ${_out}.new "${_c}")
    file(COPY_FILE ${_out}.new ${_out} ONLY_IF_DIFFERENT)
    file(REMOVE ${_out}.new)
    list(APPEND _sources ${_out})
  endforeach()
  target_sources(${target} PRIVATE ${_sources})
  set_source_files_properties(${_sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  target_link_options(${target} PRIVATE -Wl,--as-needed)
endfunction()
