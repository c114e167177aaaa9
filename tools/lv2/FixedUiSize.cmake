# Post-build addition to the LV2 bundle's manifest.ttl: the editor has one size.
#
#     cmake -DMANIFEST=path/to/manifest.ttl -DUI_URI=<ui uri> -P FixedUiSize.cmake
#
# JUCE 7's LV2 helper says so (ui:noUserResize) only in ui.ttl, which hosts such as jalv do not
# load before they decide whether their window may be resized; the manifest is always read.
# The statement is added once.
file(READ "${MANIFEST}" text)
set(statement "<${UI_URI}>\n\tlv2:optionalFeature ui:noUserResize , ui:fixedSize .\n")
string(FIND "${text}" "${statement}" at)
if(at EQUAL -1)
    file(APPEND "${MANIFEST}" "\n${statement}")
endif()
