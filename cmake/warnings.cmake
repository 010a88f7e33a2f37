# Compiler warnings, set once: every target of ours links one of these.
add_library(korvalen_warnings INTERFACE)
target_compile_options(korvalen_warnings INTERFACE -Wall -Wextra)

# The system code (launcher, device layer, tuning) and the picture program
# build without a single warning.
add_library(korvalen_strict_warnings INTERFACE)
target_link_libraries(korvalen_strict_warnings INTERFACE korvalen_warnings)
target_compile_options(korvalen_strict_warnings INTERFACE -Werror)
