// Loading and saving a configuration of 200 sections with 20 entries each through the
// configuration manager, beside TinyXML parsing and printing the same text alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <tinyxml.h>

#include "Configuration/kvConfigData.h"
#include "Configuration/kvConfigManager.h"
#include "Configuration/kvConfigSection.h"
#include "include/kvParser.h"

namespace {

using namespace KV;

// Builds a manager full of identical sections, saves it to text once, and times load, save, parse
// and print against that text. The setup runs before each timed loop, so only the operation itself
// is measured. Both sides handle the same bytes, which makes the reported bytes per second
// comparable.
constexpr int sectionCount = 200;
constexpr int valuesPerKind = 5;

// Twenty entries: five each of int, double, text and boolean.
class kvcBenchSection : public kvcConfigSection {
public:
    explicit kvcBenchSection(const std::string& name)
        : kvcConfigSection(name.c_str())
    {
        // The base is pointed at a member of this same object, so the pointer is good only while
        // this section stays alive at its address.
        binder_ = &binder;
        for (int value = 0; value < valuesPerKind; ++value) {
            // The integers become 0, 17, 34, 51, 68 and the reals 0 to 0.5 in steps of 0.125,
            // which binary doubles hold exactly.
            integers_[value] = value * 17;
            reals_[value] = value * 0.125;
            texts_[value] = "value text " + std::to_string(value);
            flags_[value] = value % 2 == 0;
        }
    }

    struct kvcBinder : public kvcConfigBinder {
        bool bindEntries(kvcConfigSection& section) override
        {
            kvcConfigBinder::bindEntries(section);
            // The cast is unchecked. It holds because the constructor installs this binder only on
            // the kvcBenchSection that contains it.
            kvcBenchSection& fields = static_cast<kvcBenchSection&>(section);
            // These tables must grow with valuesPerKind: a larger count would leave null names at
            // the end, and a smaller one would not compile.
            static const char* const integerNames[valuesPerKind] = {"INT0", "INT1", "INT2", "INT3", "INT4"};
            static const char* const realNames[valuesPerKind] = {"REAL0", "REAL1", "REAL2", "REAL3", "REAL4"};
            static const char* const textNames[valuesPerKind] = {"TEXT0", "TEXT1", "TEXT2", "TEXT3", "TEXT4"};
            static const char* const flagNames[valuesPerKind] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "FLAG4"};
            for (int value = 0; value < valuesPerKind; ++value) {
                // Each type constant must match the field whose address goes with it, so change
                // the two together.
                declareEntry(integerNames[value], kvConfigTypeInt, &fields.integers_[value]);
                declareEntry(realNames[value], kvConfigTypeDouble, &fields.reals_[value]);
                declareEntry(textNames[value], kvConfigTypeString, &fields.texts_[value]);
                declareEntry(flagNames[value], kvConfigTypeBool, &fields.flags_[value]);
            }
            return true;
        }
    } binder;

    int integers_[valuesPerKind];
    double reals_[valuesPerKind];
    std::string texts_[valuesPerKind];
    bool flags_[valuesPerKind];
};

std::unique_ptr<kvcConfigManager> makeManager()
{
    std::unique_ptr<kvcConfigManager> manager(new kvcConfigManager());
    for (int section = 0; section < sectionCount; ++section)
        manager->addSection(new kvcBenchSection("SECTION" + std::to_string(section)));
    return manager;
}

std::string savedText()
{
    std::string text;
    // The temporary manager is destroyed at the end of this statement; the text outlives it in its
    // own string.
    makeManager()->saveConfiguration("varnis/config", text);
    return text;
}

void BM_ConfigurationLoad(benchmark::State& state)
{
    const std::string text = savedText();
    // One manager serves all iterations, so building the 200 sections stays out of the timing.
    std::unique_ptr<kvcConfigManager> manager = makeManager();
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->loadConfiguration(text, "varnis/config"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ConfigurationLoad)->Unit(benchmark::kMillisecond);

void BM_ConfigurationSave(benchmark::State& state)
{
    std::unique_ptr<kvcConfigManager> manager = makeManager();
    std::string text;
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->saveConfiguration("varnis/config", text));
    // The size is read after the loop, so the length left by the last save stands for every
    // iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ConfigurationSave)->Unit(benchmark::kMillisecond);

void BM_TinyXmlParse(benchmark::State& state)
{
    const std::string text = savedText();
    for (auto _ : state) {
        // A new document each turn puts building and freeing the node tree into the measured time.
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        benchmark::DoNotOptimize(document.Error());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TinyXmlParse)->Unit(benchmark::kMillisecond);

void BM_TinyXmlPrint(benchmark::State& state)
{
    const std::string text = savedText();
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    for (auto _ : state) {
        // TiXmlPrinter appends to its internal buffer, so a printer kept across turns would pile
        // up output.
        TiXmlPrinter printer;
        document.Accept(&printer);
        benchmark::DoNotOptimize(printer.Size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TinyXmlPrint)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
