# The pictures in assets/ are compiled in: each assets/NAME.bmp becomes the
# array wiz_NAME_picture of korvalen/wiz.h in a generated source file, made
# anew whenever the picture changes.
set(ASSET_SOURCES "")
file(GLOB pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*.bmp)
foreach(picture ${pictures})
  get_filename_component(stem ${picture} NAME_WE)
  set(out ${PROJECT_BINARY_DIR}/generated/${stem}_picture.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${picture})
  file(READ ${picture} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
  # The pixel rows start at byte 1078, two bytes past a word boundary. Two
  # bytes ahead of the picture in a word-aligned object put every row on a
  # word, so that the row copies take the C library's word-aligned path. C
  # cannot declare an array at an offset into an object, so the assembler
  # gives the picture's own name to the address two bytes in: a plain array
  # for every program, C or C++, with its size.
  file(CONFIGURE OUTPUT ${out} CONTENT
"// Generated from assets/${stem}.bmp; do not edit.
namespace {
struct placed_picture {
    unsigned char lead_in[2];
    unsigned char bytes[${bytes}];
};
alignas(4) const placed_picture placed __asm__(\"korvalen_placed_${stem}\") __attribute__((used)) = {{0, 0}, {
${body}
}};
}  // namespace
__asm__(\".globl wiz_${stem}_picture\\n\"
        \".set wiz_${stem}_picture, korvalen_placed_${stem} + 2\\n\"
        \".type wiz_${stem}_picture, %object\\n\"
        \".size wiz_${stem}_picture, ${bytes}\\n\");
")
  list(APPEND ASSET_SOURCES ${out})
endforeach()
