# The validation layer of the simulated device library (usage.h says what
# it is for): objects of its own, compiled as desktop C++ with the model's
# headers in sight, and put into libkorvalen-device-sim.a beside the device
# layer, whose functions they wrap. The handheld variant never has them.
#
# The wrapped functions: every public one of korvalen/wiz.h that a rule
# applies to (the delays, region_block_count, wiz_console_home and the
# shared variables have none), and pollux_set.
set(KORVALEN_CHECKED_CALLS
  wiz_init wiz_deinit wiz_layer_flip wiz_flip wiz_rewind wiz_screen_geometry wiz_wait_frame
  wiz_palette_commit wiz_palette_reset show_picture wiz_layer_setup wiz_display_mode wiz_cpu_mhz
  region_reserve wiz_glyphs wiz_text wiz_text_fmt wiz_console_print
  wiz_buttons wiz_wait_press wiz_mixer_volume
  wiz_pcm_start wiz_pcm_queue wiz_pcm_clear wiz_pcm_stop wiz_dsp_stereo wiz_dsp_speed
  region_alloc region_calloc region_realloc region_free
  pollux_set)

set(KORVALEN_USAGE_DIR ${CMAKE_CURRENT_LIST_DIR})

# korvalen_checked_calls(TARGET): TARGET's objects get the layer, and every
# program that links TARGET (its users, the installed package, the
# pkg-config file) the wraps.
function(korvalen_checked_calls target)
  if(NOT TARGET device_usage)
    file(GLOB usage_sources CONFIGURE_DEPENDS ${KORVALEN_USAGE_DIR}/*.cpp)
    add_library(device_usage OBJECT ${usage_sources})
    target_include_directories(device_usage PRIVATE ${PROJECT_SOURCE_DIR} ${KORVALEN_PUBLIC_INCLUDE}
                                                    ${KORVALEN_GENERATED_INCLUDE})
    target_link_libraries(device_usage PRIVATE korvalen_warnings korvalen_file_prefix_map)
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:device_usage>)
  # A program whose calls only pass on its user's input (the pollux_set
  # tool, which says itself what it refuses) sets the property
  # KORVALEN_UNCHECKED_CALLS and links without the layer.
  set(checked "$<NOT:$<BOOL:$<TARGET_PROPERTY:KORVALEN_UNCHECKED_CALLS>>>")
  foreach(call ${KORVALEN_CHECKED_CALLS})
    target_link_options(${target} INTERFACE "$<${checked}:LINKER:--wrap=${call}>")
  endforeach()
endfunction()
