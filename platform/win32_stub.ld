/* The Windows stub's image: three sections, so that the headers fit one
 * 512-byte file block and only two sections are padded to a block in the
 * file:
 *   .text   read and execute: the code, the constant data, the patch area
 *           (the program only reads it; sfxmake writes it in the file) and
 *           the import tables (the loader makes the address table writable
 *           while it binds it, as it does in any read-only section)
 *   .bss    read and write, zero-filled: every variable of the program
 *   .reloc  the base relocations
 * Nothing in the program is both writable and executable, and nothing it
 * writes starts with a value other than 0 (PLAT_NO_FILE is 0 on Windows),
 * so it has no initialised data section.
 *
 * The code reaches everything relative to the instruction, so the linker
 * finds no address to fix up and would write no relocation section; then
 * the loader, finding no relocation directory, would put the program at
 * its preferred base whatever DYNAMIC_BASE says (and a system that demands
 * relocatable images would refuse it). One block of padding entries, which
 * fix nothing up, gives it the directory that lets it place the image
 * anywhere; any address the linker does find goes in front of it.
 *
 * The import directory and the address table are found by the symbols named
 * after the import sections (the linker would otherwise look for a section
 * named .idata), as addresses relative to the image.
 */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*))
    KEEP(*patch_area.cpp.obj(.data))
    . = ALIGN(4);
    ".idata$2" = . - __image_base__;
    KEEP(SORT(*)(.idata$2))
    KEEP(SORT(*)(.idata$3))
    /* The import directory's closing entry. */
    LONG(0); LONG(0); LONG(0); LONG(0); LONG(0);
    . = ALIGN(8);
    ".idata$4" = . - __image_base__;
    KEEP(SORT(*)(.idata$4))
    ".idata$5" = . - __image_base__;
    SORT(*)(.idata$5)
    ".idata$6" = . - __image_base__;
    KEEP(SORT(*)(.idata$6))
    KEEP(SORT(*)(.idata$7))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss) *(COMMON)
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
    /* A block for the first page, two entries of type 0 (skipped). */
    LONG(__section_alignment__); LONG(12); SHORT(0); SHORT(0);
  }
  /* Any other section would take a block of its own: the link fails on
   * one (--orphan-handling=error). */
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
}
