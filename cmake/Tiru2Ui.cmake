# The editor's UI kit: palette, look and feel, skin painting and widgets, over the faceplate
# images embedded as the TiruArt namespace. The plug-in compiles TIRU2_UI_SOURCES itself
# (it has its own JUCE copy) and links tiru2_art.

get_filename_component(TIRU2_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(TIRU2_UI_SOURCES
    ${TIRU2_ROOT}/source/UiKit.cpp
    ${TIRU2_ROOT}/source/presets/PresetBar.cpp
    ${TIRU2_ROOT}/source/presets/EqTextPanel.cpp
    ${TIRU2_ROOT}/source/ui/SkinPainting.cpp
    ${TIRU2_ROOT}/source/ui/Widgets.cpp
    ${TIRU2_ROOT}/source/ui/WindowHints.cpp
    ${TIRU2_ROOT}/source/editor/EqText.cpp
    ${TIRU2_ROOT}/source/editor/EqDisplayPaint.cpp
    ${TIRU2_ROOT}/source/editor/EqDisplayMouse.cpp
    ${TIRU2_ROOT}/source/editor/EqDisplayAnalyzer.cpp
    ${TIRU2_ROOT}/source/editor/SpectrumRaster.cpp
    ${TIRU2_ROOT}/source/editor/RepaintCover.cpp
    ${TIRU2_ROOT}/source/editor/BandStrip.cpp
    ${TIRU2_ROOT}/source/editor/EditBar.cpp
    ${TIRU2_ROOT}/source/PluginEditor.cpp)

set(TIRU2_IMAGE_DIR ${TIRU2_ROOT}/resources/images)
set(TIRU2_IMAGES
    ${TIRU2_IMAGE_DIR}/rack_plate.png
    ${TIRU2_IMAGE_DIR}/rack_knob.png
    ${TIRU2_IMAGE_DIR}/button_up.png
    ${TIRU2_IMAGE_DIR}/button_down.png
    ${TIRU2_IMAGE_DIR}/lamp_off.png
    ${TIRU2_IMAGE_DIR}/lamp_glow.png
    ${TIRU2_IMAGE_DIR}/recess2.png
    ${TIRU2_IMAGE_DIR}/screw.png)

juce_add_binary_data(tiru2_art NAMESPACE TiruArt HEADER_NAME TiruArt.h SOURCES ${TIRU2_IMAGES})

add_library(tiru2_ui STATIC ${TIRU2_UI_SOURCES})
target_include_directories(tiru2_ui PUBLIC ${TIRU2_ROOT}/source)
target_link_libraries(tiru2_ui PUBLIC tiru2_core tiru2_art)
tiru2_warnings(${TIRU2_UI_SOURCES})

# The processor creates the editor, so whatever links the core links the editor too. The two
# static libraries refer to each other; CMake repeats them on the link line.
target_link_libraries(tiru2_core PUBLIC tiru2_ui)

# The image generator. Regenerate the committed PNGs with
#     cmake --build <build dir> --target tiru2_images
add_executable(tiru2_make_images ${TIRU2_ROOT}/tools/images/MakeImages.cpp)
target_link_libraries(tiru2_make_images PRIVATE tiru2_juce)
tiru2_warnings(${TIRU2_ROOT}/tools/images/MakeImages.cpp)
add_custom_target(tiru2_images
    COMMAND tiru2_make_images ${TIRU2_IMAGE_DIR}
    COMMENT "Drawing the faceplate images into ${TIRU2_IMAGE_DIR}"
    VERBATIM)

# A sample sheet of the widgets on the plate, for checking the look without a host:
#     tiru2_ui_sheet ui-sample-sheet.png
add_executable(tiru2_ui_sheet ${TIRU2_ROOT}/tools/images/SampleSheet.cpp)
target_link_libraries(tiru2_ui_sheet PRIVATE tiru2_ui)
tiru2_warnings(${TIRU2_ROOT}/tools/images/SampleSheet.cpp)
