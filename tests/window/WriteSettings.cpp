// Writes the Standalone app's settings file the way the app itself stores it (a JUCE
// PropertiesFile): the audio device set-up, the input un-muted and a plug-in state to restore.
//
//   tiru2_window_settings OUT.settings DEVICE_TYPE INPUT_DEVICE OUTPUT_DEVICE RATE BLOCK STATE_FILE

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 8)
    {
        std::cerr << "usage: tiru2_window_settings OUT.settings DEVICE_TYPE INPUT_DEVICE OUTPUT_DEVICE RATE "
                     "BLOCK STATE_FILE\n";
        return 2;
    }

    const juce::File out(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::File stateFile(juce::File::getCurrentWorkingDirectory().getChildFile(argv[7]));

    juce::MemoryBlock state;
    if (!stateFile.loadFileAsData(state) || state.getSize() == 0)
    {
        std::cerr << "tiru2_window_settings: cannot read " << argv[7] << "\n";
        return 1;
    }

    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", argv[2]);
    setup.setAttribute("audioInputDeviceName", argv[3]);
    setup.setAttribute("audioOutputDeviceName", argv[4]);
    setup.setAttribute("audioDeviceRate", juce::String(argv[5]).getDoubleValue());
    setup.setAttribute("audioDeviceBufferSize", juce::String(argv[6]).getIntValue());

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings(out, options);
    settings.setValue("audioSetup", &setup);
    settings.setValue("shouldMuteInput", false);
    settings.setValue("filterState", state.toBase64Encoding());

    if (!settings.save())
    {
        std::cerr << "tiru2_window_settings: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
