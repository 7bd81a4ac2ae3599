# Drops the section header table, and the section names behind it, from a
# static ELF executable, 32- or 64-bit, of either byte order:
#   cmake -DFILE=PATH -P cmake/drop_section_headers.cmake
# The kernel loads a program by its program headers alone; the section table
# serves linkers and debuggers, and would otherwise be part of every
# self-extracting file. Run after the last tool that needs the sections
# (strip): none of binutils' editing tools take the file afterwards.
# A file laid out otherwise (sections not after every segment's bytes) is
# left as it is.

function(sfx_elf_field hex offset size out)
  # `size` bytes at `offset` of the hex dump, in the file's byte order.
  set(value "")
  math(EXPR last "${size} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    if(SFX_ELF_BIG)
      set(value "${value}${byte}")
    else()
      set(value "${byte}${value}")
    endif()
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

file(READ "${FILE}" ehdr LIMIT 64 HEX)
string(SUBSTRING "${ehdr}" 0 8 magic)
string(SUBSTRING "${ehdr}" 8 2 class)
string(SUBSTRING "${ehdr}" 10 2 order)
if(NOT magic STREQUAL "7f454c46" OR NOT class MATCHES "^0[12]$" OR NOT order MATCHES "^0[12]$")
  message(FATAL_ERROR "${FILE}: not an ELF file")
endif()
set(SFX_ELF_BIG OFF)
if(order STREQUAL "02")
  set(SFX_ELF_BIG ON)
endif()
# Where the fields stand: in the file header e_phoff, e_shoff, e_phentsize,
# e_phnum and e_shentsize (e_shnum and e_shstrndx follow it), in a program
# header p_offset and p_filesz; and the size of an address.
if(class STREQUAL "01")
  set(word 4)
  set(at_phoff 28)
  set(at_shoff 32)
  set(at_phentsize 42)
  set(at_phnum 44)
  set(at_shentsize 46)
  set(ph_offset 4)
  set(ph_filesz 16)
else()
  set(word 8)
  set(at_phoff 32)
  set(at_shoff 40)
  set(at_phentsize 54)
  set(at_phnum 56)
  set(at_shentsize 58)
  set(ph_offset 8)
  set(ph_filesz 32)
endif()
sfx_elf_field("${ehdr}" ${at_phoff} ${word} phoff)
sfx_elf_field("${ehdr}" ${at_shoff} ${word} shoff)
sfx_elf_field("${ehdr}" ${at_phentsize} 2 phentsize)
sfx_elf_field("${ehdr}" ${at_phnum} 2 phnum)
if(shoff EQUAL 0)
  return() # none there
endif()
math(EXPR phbytes "${phentsize} * ${phnum}")
file(READ "${FILE}" phdrs OFFSET ${phoff} LIMIT ${phbytes} HEX)
math(EXPR end "${phoff} + ${phbytes}")
math(EXPR lastph "${phnum} - 1")
foreach(i RANGE ${lastph})
  math(EXPR base "${i} * ${phentsize}")
  math(EXPR at_offset "${base} + ${ph_offset}")
  math(EXPR at_filesz "${base} + ${ph_filesz}")
  sfx_elf_field("${phdrs}" ${at_offset} ${word} p_offset)
  sfx_elf_field("${phdrs}" ${at_filesz} ${word} p_filesz)
  math(EXPR seg_end "${p_offset} + ${p_filesz}")
  if(seg_end GREATER end)
    set(end ${seg_end})
  endif()
endforeach()
if(shoff LESS end)
  return()
endif()

# e_shoff and e_shentsize, e_shnum, e_shstrndx (2 bytes each) become 0, and
# the file ends with the last segment's bytes.
foreach(field "${at_shoff};${word}" "${at_shentsize};6")
  list(GET field 0 seek)
  list(GET field 1 count)
  execute_process(COMMAND dd if=/dev/zero "of=${FILE}" bs=1 seek=${seek} count=${count} conv=notrunc
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${FILE}: could not clear the section header fields")
  endif()
endforeach()
execute_process(COMMAND truncate -s ${end} "${FILE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FILE}: could not cut the section headers off")
endif()
