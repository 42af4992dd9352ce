# Writes a C++ source that compiles every file under WEB_DIR into the executable
# (through the assembler's .incbin, so large fonts cost no build time) plus the icon.
# Run as: cmake -DWEB_DIR=... -DICON=... -DOUTPUT=... -P embed_web.cmake
file(GLOB_RECURSE files RELATIVE ${WEB_DIR} ${WEB_DIR}/*)
list(SORT files)

set(asm "")
set(decls "")
set(entries "")
set(n 0)
foreach(rel IN LISTS files)
  if(IS_DIRECTORY ${WEB_DIR}/${rel})
    continue()
  endif()
  # Escape for the assembler's and the compiler's string literals.
  string(REPLACE "\\" "\\\\" abs "${WEB_DIR}/${rel}")
  string(REPLACE "\"" "\\\"" abs "${abs}")
  string(REPLACE "\\" "\\\\" key "${rel}")
  string(REPLACE "\"" "\\\"" key "${key}")
  string(APPEND asm "  \".balign 16\\nzarvin_web_${n}:\\n.incbin \\\"${abs}\\\"\\nzarvin_web_${n}_end:\\n\"\n")
  string(APPEND decls "extern const std::uint8_t zarvin_web_${n}[], zarvin_web_${n}_end[];\n")
  string(APPEND entries "      {\"${key}\", {zarvin_web_${n}, zarvin_web_${n}_end}},\n")
  math(EXPR n "${n} + 1")
endforeach()

string(REPLACE "\\" "\\\\" icon "${ICON}")
string(REPLACE "\"" "\\\"" icon "${icon}")

set(text "// Generated from web/ at build time: do not edit.
#include <cstdint>
#include \"linux/assets.h\"

__asm__(\".section .rodata\\n\"
${asm}  \".balign 16\\nzarvin_icon_svg:\\n.incbin \\\"${icon}\\\"\\nzarvin_icon_svg_end:\\n\"
  \".previous\\n\");

extern \"C\" {
${decls}extern const std::uint8_t zarvin_icon_svg[], zarvin_icon_svg_end[];
}

namespace zarvin {

const AssetTree& EmbeddedAssets() {
  static const AssetTree tree{
${entries}  };
  return tree;
}

std::string_view EmbeddedIconSVG() {
  return {reinterpret_cast<const char*>(zarvin_icon_svg),
          static_cast<size_t>(zarvin_icon_svg_end - zarvin_icon_svg)};
}

}  // namespace zarvin
")

# Only touch the file when it changed, so an unchanged tree rebuilds nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
