#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

#include "EqText.h"
#include "Parameters.h"
#include "RepaintCover.h"
#include "SpectrumRaster.h"
#include "dsp/BandParams.h"
#include "processing/RealFft.h"

class EqProcessor;
class EditSession;

// The response display: a logarithmic frequency axis from 10 Hz to min(fs/2, 30 kHz) with
// the response of every band, the summed curves, the pre/post spectrum and one node per
// band. It reads the parameters and the processor's published meters and rings only. It is
// opaque: the screen, the plate around its rounded corners (from paintBackdrop) and the grids
// come from one cached image, the curves and nodes from a second one redrawn only when what
// they show changes. Every edit it makes is a host-notified gesture.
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
    // Paints the display as a window opened now would show it: the spectra drawn anew from
    // the levels as painted, not redrawn column by column. What the next frames redraw from is
    // left as it was. The yardstick for what the column-by-column redraw keeps on screen.
    void paintAfresh(juce::Graphics& g);
    void resized() override;

    // One update from the processor, called by the editor's 33 ms timer: the analyzer from the
    // newest 4096 samples of the rings, the selection checked against the bands in use. It
    // repaints what differs from what is shown (all of the display when a parameter, the
    // selection or a dynamic band moved; only where the spectra moved otherwise) and returns
    // whether it repainted anything: with the analyzer off and nothing moving it never does.
    bool tick();

    // Paint never reads the processor: it draws what the display last took from it, so that
    // any region painted at any time matches the rest of the screen, whatever the audio thread
    // or the host changed meanwhile. update() takes the parameters, dynamic gains, selection,
    // hover and size, and when they differ from what is shown repaints all of the display (and
    // shows the newest spectra); it returns whether it did. tick() and every edit the display
    // makes call it; call it before painting a display whose state changed outside a tick.
    bool update();

    // Draws what lies under the display in its own coordinates (the editor's plate), into the
    // cached screen image; without it the rounded corners stay transparent.
    std::function<void(juce::Graphics&)> paintBackdrop;

    // A text the last paint put on screen and where: the read-out, the range badge, the
    // "LINEAR PHASE" label, the placement curves' labels, "SOLO" and the empty-screen hints.
    struct ShownText
    {
        juce::String text;
        juce::Rectangle<float> area;
    };
    std::vector<ShownText> shownTexts() const;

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

    // Where the display's edits are named and grouped into undo steps; none in tools that only
    // paint it.
    void setSession(EditSession* s) noexcept { session = s; }

    // The band clipboard, shared by every display in the process: copy a band, paste its settings
    // onto another (shape, frequency, gain, Q, slope, placement and dynamic settings), or duplicate
    // it into the first free slot.
    void copyBand(int band);
    bool canPaste() const;
    void pasteBand(int band);
    // The new band's slot, or -1 when all 16 are in use.
    int duplicateBand(int band);
    static int firstFreeSlot(const EqProcessor& processor);
    void writeSettings(int band, const eq::BandParams& settings);

    // Keys for the selected band: arrows nudge its frequency by a semitone (left, right) and its
    // gain by 0.5 dB (up, down); with fine, a quarter semitone and 0.1 dB; each burst of nudges is one step.
    // Delete removes it. Both return false when no band in use is selected.
    bool nudgeSelected(int semitones, int halfDecibels, bool fine);
    bool deleteSelected();

    // The band menu: built for band b, shown at the mouse in the editor's look, and its
    // result applied to b.
    juce::PopupMenu buildMenu(int band) const;
    void showMenu(int band);
    // The callback showMenu gives the menu: it holds the display weakly, so a result that
    // arrives after the display has gone does nothing.
    std::function<void(int)> menuCallback(int band);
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
        kMenuDelete = 403,
        kMenuCopy = 404,
        kMenuPaste = 405,
        kMenuDuplicate = 406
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
    // The frame of what is shown: the size, sample rate and range update() last took.
    Frame shownFrame() const;
    static Frame makeFrame(juce::Rectangle<float> plot, double sampleRate, double range);
    static juce::Rectangle<float> plotFor(int width, int height);
    juce::Point<float> nodePos(int band, const Frame& f) const;
    static juce::Point<float> nodePos(const eq::BandParams& band, double scalePercent, const Frame& f);
    int nodeAt(juce::Point<float> position, const Frame& f) const;
    // The global values each frame reads, looked up once (the tree finds a value by its ID's
    // text in a map).
    const std::atomic<float>* analyzerRaw = nullptr;
    const std::atomic<float>* scaleRaw = nullptr;
    const std::atomic<float>* phaseRaw = nullptr;
    float bandValue(int band, int param) const;
    juce::RangedAudioParameter* bandParameter(int band, const char* suffix) const;
    void writeDuringGesture(int band, const char* suffix, double value);
    // Ends the node drag's gestures, if a drag is on.
    void endDrag();

    void paintScreen(juce::Graphics& g) const;
    void paintGrids(juce::Graphics& g, const Frame& f) const;
    // The underlay with the spectra drawn in (while the analyzer is on), at the scale of the
    // last paint; tick() redraws its columns where the spectra moved.
    const juce::Image& drawSpectraImage(const Frame& f);
    void collectSpectraColumns(const Frame& f, int firstColumn, int lastColumn,
                               std::vector<repaint::Stretch>* changed);
    void drawSpectraColumns(const Frame& f, bool withLayer);
    bool paintCurves(juce::Graphics& g, const Frame& f) const;
    void paintNodes(juce::Graphics& g, const Frame& f) const;
    void paintReadout(juce::Graphics& g, const Frame& f);
    void paintLabels(juce::Graphics& g, const Frame& f) const;
    static juce::Rectangle<int> badgeArea(const Frame& f);
    float readoutWidth(const Frame& f) const;
    void repaintReadout();
    juce::String readoutText(const Frame& f) const;
    juce::Rectangle<float> readoutBox(const Frame& f, float width) const;
    void buildLayer(const Frame& f, float scale);
    void drawLayer(juce::Graphics& g, float scale) const;
    void collectState(std::vector<float>& out) const;
    juce::RectangleList<int> spectrumChanges(const Frame& f, bool withPre);
    // The empty screen's hint: its lines, fonts and areas.
    struct HintLine
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<float> area;
    };
    static std::vector<HintLine> hintLines(const Frame& f);
    void say(juce::Graphics& g, std::vector<ShownText>& list, const juce::String& text,
             juce::Rectangle<float> area, juce::Justification just) const;
    // The spectra's magnitudes from the newest samples of the processor's rings (pre only when
    // withPre), then one spectrum's columns from its magnitudes.
    void transform(int writePos, bool withPre);
    void analyse(const std::vector<float>& magnitudes, std::vector<float>& spectrum, const Frame& f,
                 double sampleRate);

    EqProcessor& processor;
    EditSession* session = nullptr;
    int hoverBand = -1;
    int dragBand = -1;
    juce::Point<float> mousePos{-1.0f, -1.0f};
    double dragStartFreq = 1000.0, dragStartGain = 0.0;
    juce::Point<float> dragStartPos{0.0f, 0.0f};
    double lastDragPaint = 0.0; // when mouseDrag last painted at once (ms, hi-res counter)
    RealFft spectrumFft{4096};
    std::vector<float> preMagnitudes, postMagnitudes;
    std::vector<float> window;
    std::vector<float> preSpectrum, postSpectrum;
    juce::Rectangle<int> rangeBadge;     // where paint last put the range badge
    juce::Rectangle<float> shownReadout; // where paint last put the read-out (empty: none)
    // Per analyzer column: the FFT bins it spans and the display tilt at its frequency, for
    // the plot position, width, top frequency and sample rate in the key.
    struct Column
    {
        // A column narrower than a bin reads between bins lo and lo + 1, t of the way;
        // a wider one shows the largest of bins lo .. hi (none when hi < lo).
        bool between = false;
        int lo = 0, hi = -1;
        double t = 0.0;
        float tilt = 0.0f;
    };
    std::vector<Column> columnBins;
    std::array<double, 4> columnKey{};

    // Frame, screen and grids depend only on what the key holds; paint draws them once into
    // this image and copies it while the key stays the same.
    struct UnderlayKey
    {
        int width = 0, height = 0;
        double fmax = 0.0, range = 0.0;
        juce::uint32 tint = 0;
        float scale = 0.0f;
        bool backdrop = false;
        bool operator==(const UnderlayKey& o) const noexcept
        {
            return width == o.width && height == o.height && fmax == o.fmax && range == o.range &&
                   tint == o.tint && scale == o.scale && backdrop == o.backdrop;
        }
    };
    juce::Image underlay;
    UnderlayKey underlayKey;
    void buildUnderlay(const Frame& f, float scale);

    // The underlay with the spectra as last repainted (paintedPre, paintedPost) drawn in, for
    // the underlay key and analyzer mode it was drawn with; empty when it must be redrawn whole.
    juce::Image spectraImage;
    UnderlayKey spectraKey;
    int spectraMode = -1;
    juce::uint32 spectraLayer = 0; // the layer generation drawn in
    // The painted levels' heights in the spectra image.
    std::vector<float> preHeights, postHeights;
    std::vector<spectrum::Column> redrawn; // the pixel columns the next redraw draws
    juce::RectangleList<int> spectraDirty; // what the last tick repainted for the spectra
    std::vector<float> rowScratch;
    std::vector<char> movedLevels;                  // per level: whether this tick moved it
    std::vector<repaint::Stretch> changedStretches; // where this tick's redraw changed pixels
    // Per pixel column of the plot, the rows its spectra covered partly when last drawn.
    std::vector<spectrum::Spans> columnSpans;
    spectrum::Plot columnSpansPlot;
    repaint::Cover repaintCover;

    // The curves, nodes and their labels, with the state they were drawn for.
    juce::Image layer;
    juce::RectangleList<int> layerContent;
    juce::uint32 layerGeneration = 0; // counts the layer's redraws
    spectrum::Overlay layerPixels;    // the layer's pixels, for the spectra image's redraws
    juce::uint32 layerPixelsGeneration = 0;
    spectrum::Plot layerPixelsPlot;
    spectrum::ColumnMajor underlayColumns; // the underlay's plot, for the same redraws
    UnderlayKey underlayColumnsKey;
    spectrum::Plot underlayColumnsPlot;
    std::vector<float> layerKey, scratchKey;
    mutable std::vector<ShownText> layerTexts, liveTexts;

    // The read-out as last drawn: its text, box, outline colour and scale, and its picture.
    struct ReadoutKey
    {
        juce::String text;
        juce::Rectangle<float> box;
        juce::uint32 outline = 0;
        float scale = 0.0f;
        bool operator==(const ReadoutKey& o) const
        {
            return text == o.text && box == o.box && outline == o.outline && scale == o.scale;
        }
    };
    ReadoutKey readoutKey;
    juce::Image readoutImage;
    // What the screen shows: the state update() last took (its key, read back into bands and
    // globals), the mouse position the read-out was last placed for, and the spectra as last
    // repainted. paint draws these alone.
    struct Shown
    {
        std::vector<float> key;
        std::array<eq::BandParams, ids::kNumBands> bands{};
        std::array<double, ids::kNumBands> dynGain{};
        double scalePercent = 100.0, sampleRate = 48000.0, range = 12.0;
        bool linear = false;
        int analyzer = 2, listen = -1, selected = -1, hover = -1, drag = -1;
    };
    void readShown();
    Shown shown;
    juce::Point<float> shownMouse{-1.0f, -1.0f};
    std::vector<float> paintedPre, paintedPost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqDisplay)
};
