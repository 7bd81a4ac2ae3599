# Drops the section header table, and the section names behind it, from a
# static 64-bit little-endian ELF executable:
#   cmake -DFILE=PATH -P cmake/drop_section_headers.cmake
# The kernel loads a program by its program headers alone; the section table
# serves linkers and debuggers, and would otherwise be part of every
# self-extracting file. Run after the last tool that needs the sections
# (strip): none of binutils' editing tools take the file afterwards.
# A file laid out otherwise (sections not after every segment's bytes) is
# left as it is.

function(sfx_le_field hex offset size out)
  # `size` bytes at `offset` of the hex dump, little-endian.
  set(value "")
  math(EXPR last "${size} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    set(value "${byte}${value}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

file(READ "${FILE}" ehdr LIMIT 64 HEX)
string(SUBSTRING "${ehdr}" 0 12 ident)
if(NOT ident STREQUAL "7f454c460201") # ELF, 64-bit, little-endian
  message(FATAL_ERROR "${FILE}: not a 64-bit little-endian ELF file")
endif()
sfx_le_field("${ehdr}" 32 8 phoff)
sfx_le_field("${ehdr}" 40 8 shoff)
sfx_le_field("${ehdr}" 54 2 phentsize)
sfx_le_field("${ehdr}" 56 2 phnum)
if(shoff EQUAL 0)
  return() # none there
endif()
math(EXPR phbytes "${phentsize} * ${phnum}")
file(READ "${FILE}" phdrs OFFSET ${phoff} LIMIT ${phbytes} HEX)
math(EXPR end "${phoff} + ${phbytes}")
math(EXPR lastph "${phnum} - 1")
foreach(i RANGE ${lastph})
  math(EXPR base "${i} * ${phentsize}")
  math(EXPR at_offset "${base} + 8")
  math(EXPR at_filesz "${base} + 32")
  sfx_le_field("${phdrs}" ${at_offset} 8 p_offset)
  sfx_le_field("${phdrs}" ${at_filesz} 8 p_filesz)
  math(EXPR seg_end "${p_offset} + ${p_filesz}")
  if(seg_end GREATER end)
    set(end ${seg_end})
  endif()
endforeach()
if(shoff LESS end)
  return()
endif()

# e_shoff (8 bytes at 40) and e_shentsize, e_shnum, e_shstrndx (2 each at 58)
# become 0, and the file ends with the last segment's bytes.
foreach(field "40;8" "58;6")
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
