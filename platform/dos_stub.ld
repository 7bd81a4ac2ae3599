/* The DOS stub as an MZ executable, small model (platform/dos_sys.h):
 *   file:   [MZ header, 32 bytes][code: .text][data: .rodata .data]
 *   memory: the code at CS:0; the data, .bss, the I/O buffers and the stack
 *           in one 64 KB segment, SS = DS = ES, the stack at its top.
 * The header declares exactly the file's length, so that an archive behind
 * it is not loaded and begins at that length. No relocations: DOS itself
 * sets CS and SS, relative to where it loads the image. Minimum and maximum
 * allocation are both what the data segment needs up to SP's start.
 */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

MZ_HEADER_LEN = 32;
STACK_TOP = 0xFFF0;      /* SP at start: every ESP + offset stays inside 64 KB */
STACK_RESERVE = 0xB000;  /* 44 KB, the stack's measured need and a margin */

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                              /* "MZ" */
    SHORT(__file_size % 512)                   /* bytes in the last page */
    SHORT((__file_size + 511) / 512)           /* pages */
    SHORT(0)                                   /* relocations */
    SHORT(MZ_HEADER_LEN / 16)                  /* header paragraphs */
    SHORT(__extra_paras)                       /* minimum allocation */
    SHORT(__extra_paras)                       /* maximum allocation: no more */
    SHORT(__data_para)                         /* SS, relative to the image */
    SHORT(STACK_TOP)                           /* SP */
    SHORT(0)                                   /* checksum */
    SHORT(_start)                              /* IP */
    SHORT(0)                                   /* CS, relative to the image */
    SHORT(0x1C)                                /* relocation table, empty */
    SHORT(0)                                   /* overlay */
    LONG(0)                                    /* to 32 bytes */
  }

  .text 0 : AT(MZ_HEADER_LEN)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);
  __data_para = __code_size / 16;

  .data 0 : AT(MZ_HEADER_LEN + __code_size)
  {
    *(.rodata .rodata.*)
    *(.data .data.*)
    __ctors_start = .;
    KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    __ctors_end = .;
    . = ALIGN(2);
  }
  __file_size = MZ_HEADER_LEN + __code_size + SIZEOF(.data);

  .bss ADDR(.data) + SIZEOF(.data) (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  __stack_limit = STACK_TOP - STACK_RESERVE;
  __stack_top = STACK_TOP;
  /* The memory after the image, to SP's start in the data segment. */
  __extra_paras = (STACK_TOP - SIZEOF(.data) + 15) / 16;

  ASSERT(__bss_end <= __stack_limit, "data and .bss run into the stack")
  ASSERT(__code_size <= 0x10000, "the code passes 64 KB")
  ASSERT(__ctors_end == __ctors_start, "a static constructor, which nothing runs")
  ASSERT(__file_size <= 0xFFFF * 512, "the file is longer than an MZ header declares")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
