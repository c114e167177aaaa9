#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include "EqText.h"

class EqProcessor;

// The response display: a logarithmic frequency axis from 10 Hz to min(fs/2, 30 kHz) with
// the response of every band, the summed curves, the pre/post spectrum and one node per
// band. It reads the parameters and the processor's published meters and rings only, and
// recomputes everything on every paint. Every edit it makes is a host-notified gesture.
//
// The work is split over EqDisplayPaint.cpp (geometry and drawing), EqDisplayMouse.cpp
// (hit test, dragging, wheel, double-click, band menu) and EqDisplayAnalyzer.cpp (spectra).
class EqDisplay : public juce::Component
{
public:
    explicit EqDisplay(EqProcessor& processor);
    ~EqDisplay() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // One analyzer update from the newest 4096 samples of the rings; the editor's timer
    // calls it every 33 ms and repaints afterwards.
    void tick();

    // Geometry, for the current size, sample rate and level range.
    juce::Rectangle<float> plotArea() const;
    double topFrequency() const; // the frequency at the right edge of the plot
    float freqToX(double hz) const;
    double xToFreq(float x) const;
    float dbToY(double db) const;
    double yToDb(float y) const;
    // The screen's level range in dB (3, 6, 12 or 30), from the state property "displayRange".
    float rangeDb() const;
    // Where band b's node is drawn and hit.
    juce::Point<float> nodePos(int band) const;
    // How many points a curve has: one every 2 px across the plot.
    int curvePointCount() const;

    // The used band whose node is under a point, preferring the selected one; -1 for none.
    int nodeAt(juce::Point<float> position) const;
    // Changes the selection (-1 for none); a solo on another band ends.
    void selectBand(int band);
    // Writes one band parameter, in plain units, as one complete gesture.
    void setParam(int band, const char* suffix, float value);
    // Frees a band slot: un-solos it, resets "used", "dyn", "gain" and "on", deselects.
    void deleteBand(int band);

    // The band menu: built for band b, shown at the mouse, and its result applied to b.
    juce::PopupMenu buildMenu(int band) const;
    void showMenu(int band);
    void applyMenuResult(int band, int result);

    int getSelectedBand() const noexcept { return selectedBand; }
    int getHoverBand() const noexcept { return hoverBand; }
    int getDragBand() const noexcept { return dragBand; }
    juce::Point<float> getMousePos() const noexcept { return mousePos; }
    juce::Rectangle<int> getRangeBadge() const noexcept { return rangeBadge; }
    const std::vector<float>& getPreSpectrum() const noexcept { return preSpectrum; }
    const std::vector<float>& getPostSpectrum() const noexcept { return postSpectrum; }

    // The menu item ids: shape, slope and placement add their index to the base.
    enum MenuIds
    {
        kMenuShape = 100,
        kMenuSlope = 200,
        kMenuPlace = 300,
        kMenuDynamic = 400,
        kMenuBypass = 401,
        kMenuSolo = 402,
        kMenuDelete = 403
    };

private:
    int selectedBand = -1;

public:
    // Told about every change of the selection.
    std::function<void(int)> onSelect;

private:
    // The plot and its mappings, computed once per call or paint.
    struct Frame
    {
        double x = 10.0, y = 10.0, w = 0.0, h = 0.0;
        double fmax = 24000.0, range = 12.0;
        double logSpan = 1.0; // ln(fmax / 10)

        double right() const noexcept { return x + w; }
        double bottom() const noexcept { return y + h; }
        double centre() const noexcept { return y + h * 0.5; }
        bool contains(juce::Point<float> p) const noexcept
        {
            return p.x >= x && p.y >= y && p.x < right() && p.y < bottom();
        }
        double freqToX(double hz) const noexcept;
        double xToFreq(double px) const noexcept;
        double dbToY(double db) const noexcept;
        double yToDb(double py) const noexcept;
    };

    Frame frame() const;
    juce::Point<float> nodePos(int band, const Frame& f) const;
    int nodeAt(juce::Point<float> position, const Frame& f) const;
    float rawValue(const char* id) const;
    float bandValue(int band, int param) const;
    juce::RangedAudioParameter* bandParameter(int band, const char* suffix) const;
    void writeDuringGesture(int band, const char* suffix, double value);

    void paintScreen(juce::Graphics& g) const;
    void paintGrids(juce::Graphics& g, const Frame& f) const;
    void drawUnderlay(juce::Graphics& g, const Frame& f);
    void paintSpectra(juce::Graphics& g, const Frame& f) const;
    bool paintCurves(juce::Graphics& g, const Frame& f) const;
    void paintNodes(juce::Graphics& g, const Frame& f) const;
    void paintReadout(juce::Graphics& g, const Frame& f) const;
    void analyse(const std::atomic<float>* ring, int writePos, std::vector<float>& spectrum, const Frame& f,
                 double sampleRate);

    EqProcessor& processor;
    int hoverBand = -1;
    int dragBand = -1;
    juce::Point<float> mousePos{-1.0f, -1.0f};
    double dragStartFreq = 1000.0, dragStartGain = 0.0;
    juce::Point<float> dragStartPos{0.0f, 0.0f};
    juce::dsp::FFT fft{12};
    std::vector<float> fftBuffer;
    std::vector<float> window;
    std::vector<float> preSpectrum, postSpectrum;
    juce::Rectangle<int> rangeBadge; // where paint last put the range badge

    // Frame, screen and grids depend only on what the key holds; paint draws them once into
    // this image and copies it while the key stays the same.
    struct UnderlayKey
    {
        int width = 0, height = 0;
        double fmax = 0.0, range = 0.0;
        juce::uint32 tint = 0;
        float scale = 0.0f;
        bool operator==(const UnderlayKey& o) const noexcept
        {
            return width == o.width && height == o.height && fmax == o.fmax && range == o.range &&
                   tint == o.tint && scale == o.scale;
        }
    };
    juce::Image underlay;
    UnderlayKey underlayKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqDisplay)
};
