// The bundle as a host meets it: the plug-ins, their descriptions and pages.
#include <set>

#include "tables/effect_tables.h"
#include "tables/sound_tables.h"
#include "testhost/fixture.h"

namespace qvhost {
namespace {

// Checks what a host reads from the bundle before it creates an instance: the plug-in list, each
// plug-in's own descriptor, then the clips and parameters of a context descriptor. The fixture has
// already loaded and described the plug-ins, so descriptor tests read at once, while parameter
// tests call describe_in_context before they read context_descriptor. Expected values come partly
// from the effect and sound tables and partly from literal text, so a changed label, default or
// order in the plug-in has to be matched here. The log file serves as second evidence of what was
// described.
const std::string kPrefix = QV_OFX_PREFIX;

TEST_F(HostTest, ListsThePluginsInBundleOrder) {
  const std::vector<std::string> suffixes = {".quorvel", ".sparkfield", ".single"};
  // An assertion rather than an expectation, because the loop indexes suffixes by plug-in number
  // and one plug-in too many would read past the end.
  ASSERT_EQ(host_->plugin_count(), static_cast<int>(suffixes.size()));
  for (int i = 0; i < host_->plugin_count(); ++i) {
    const OfxPlugin& p = host_->plugin(i);
    EXPECT_EQ(std::string(p.pluginIdentifier), kPrefix + suffixes[static_cast<size_t>(i)]);
    EXPECT_STREQ(p.pluginApi, kOfxImageEffectPluginApi);
    EXPECT_EQ(p.apiVersion, 1);
    EXPECT_EQ(p.pluginVersionMajor, 1u);
    EXPECT_EQ(p.pluginVersionMinor, 0u);
  }
}

TEST_F(HostTest, DescribesEachPlugin) {
  struct Row {
    int plugin;
    const char* label;
    const char* description;
  } rows[] = {
      {layers(), "Quorvel Layers",
       "Quorvel's effects as the Quorvel studio makes them. Up to four layers, each with its Looks."},
      {spark(), "Quorvel Spark Field", "Spark Field as the Quorvel studio makes it, with its Looks."},
      {single(), "Quorvel", "Choose one effect. Use Quorvel Layers to combine up to four."},
  };
  for (const auto& r : rows) {
    // The lookup by suffix must give a usable index before descriptor and plugin take it.
    ASSERT_GE(r.plugin, 0) << r.label;
    const PropertySet& d = host_->descriptor(r.plugin).props;
    SCOPED_TRACE(r.label);
    EXPECT_EQ(d.get_string(kOfxPropLabel), r.label);
    EXPECT_EQ(d.get_string(kOfxPropShortLabel), r.label);
    EXPECT_EQ(d.get_string(kOfxPropLongLabel), r.label);
    EXPECT_EQ(d.get_string(kOfxImageEffectPluginPropGrouping), "Quorvel");
    EXPECT_EQ(d.get_string(kOfxPropPluginDescription), r.description);
    // The icon is the PNG entry only.
    EXPECT_EQ(d.get_string(kOfxPropIcon, 0), "");
    // The name is built from the identifier, so the .single plug-in expects an icon ending in
    // .single.png and renaming a plug-in renames its icon too.
    EXPECT_EQ(d.get_string(kOfxPropIcon, 1), std::string(host_->plugin(r.plugin).pluginIdentifier) + ".png");
    EXPECT_EQ(d.strings(kOfxImageEffectPropSupportedContexts),
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(d.strings(kOfxImageEffectPropSupportedPixelDepths), std::vector<std::string>{kOfxBitDepthFloat});
    // The fallback of -1 differs from both legal values, so a property that was never set fails
    // here instead of passing as 0.
    EXPECT_EQ(d.get_int(kOfxImageEffectPluginPropSingleInstance, 0, -1), 0);
    EXPECT_EQ(d.get_int(kOfxImageEffectPluginPropHostFrameThreading, 0, -1), 0);
    EXPECT_EQ(d.get_int(kOfxImageEffectPropSupportsMultiResolution, 0, -1), 0);
    EXPECT_EQ(d.get_int(kOfxImageEffectPropSupportsTiles, 0, -1), 0);
    // Declares that the effect may ask for source frames at times other than the one being
    // rendered.
    EXPECT_EQ(d.get_int(kOfxImageEffectPropTemporalClipAccess, 0, -1), 1);
    // The host may render several instances at once, but one instance runs only one render at a
    // time.
    EXPECT_EQ(d.get_string(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
    EXPECT_NE(d.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1), nullptr);
    // Without Metal and colour management on the host, neither is declared.
    EXPECT_FALSE(d.has(kOfxImageEffectPropMetalRenderSupported));
    EXPECT_FALSE(d.has(kOfxImageEffectPropColourManagementStyle));
  }
  EXPECT_EQ(log_text().find("describe: host"), std::string::npos);
}

TEST_F(HostTest, TakesColourManagementButNotMetalWhenTheHostOffersThem) {
  // SetUp has already opened a host with default options. This call drops it and empties the home
  // folder, so no line logged by the first host can satisfy the searches below.
  open({true, "OfxImageEffectColourManagementCore", 24});
  const PropertySet& d = host_->descriptor(layers()).props;
  // This build renders on host memory only.
  EXPECT_FALSE(d.has(kOfxImageEffectPropMetalRenderSupported));
  // The styles need not match: the host offers Core and the plug-in still answers with Basic.
  EXPECT_EQ(d.get_string(kOfxImageEffectPropColourManagementStyle), kOfxImageEffectColourManagementBasic);
  EXPECT_EQ(d.strings(kOfxImageEffectPropColourManagementAvailableConfigs),
            std::vector<std::string>{"ofx-native-v1.5_aces-v1.3_ocio-v2.3"});
  std::string log = log_text();
  EXPECT_NE(log.find(" describe: host supports Metal render; this build renders on host memory\n"), std::string::npos);
  EXPECT_NE(log.find(" describe: host supports OpenFX 1.5 colour management, enabled Basic\n"), std::string::npos);
  // The two searches above are met by a line from any plug-in; this one includes the label and so
  // proves that Spark Field logged it as well.
  EXPECT_NE(log.find(" Quorvel Spark Field: describe: host supports OpenFX 1.5 colour management, enabled Basic\n"),
            std::string::npos);
}

// The page's children, in order.
std::vector<std::string> page_children(const Effect& d) {
  // A missing page gives an empty list, not a null access. Two missing pages would compare equal,
  // so a caller that compares lists must also check that one is not empty.
  Param* page = d.params.find("Quorvel");
  return page ? page->props.strings(kOfxParamPropPageChild) : std::vector<std::string>{};
}

TEST_F(HostTest, BothContextsGetTheSamePage) {
  for (int p = 0; p < host_->plugin_count(); ++p) {
    ASSERT_EQ(host_->describe_in_context(p, kOfxImageEffectContextFilter), kOfxStatOK);
    ASSERT_EQ(host_->describe_in_context(p, kOfxImageEffectContextGeneral), kOfxStatOK);
    auto filter = page_children(host_->context_descriptor(p, kOfxImageEffectContextFilter));
    EXPECT_FALSE(filter.empty());
    EXPECT_EQ(filter, page_children(host_->context_descriptor(p, kOfxImageEffectContextGeneral)));
    const Effect& d = host_->context_descriptor(p, kOfxImageEffectContextFilter);
    // The size check next to the two names rules out any further clip.
    EXPECT_EQ(d.clips.size(), 2u);
    EXPECT_TRUE(d.clips.count("Source") && d.clips.count("Output"));
    EXPECT_EQ(d.clips.at("Source")->props.get_int(kOfxImageEffectPropTemporalClipAccess), 1);
    // Every parameter is on the page exactly once.
    EXPECT_EQ(filter.size() + 1, d.params.list.size());
    // The page is itself a parameter but not its own child, hence the 1 above. With 10 children
    // and 11 parameters the sizes agree, but if one name stood twice in place of another this set
    // would hold 9 and fail.
    EXPECT_EQ(std::set<std::string>(filter.begin(), filter.end()).size(), filter.size());
  }
}

// Names, types and parents are checked on all four layers; labels, menus and ranges are then
// worked out again from the effect table and compared on layer 1 alone.
TEST_F(HostTest, EachLayerCarriesEverySlotShapedByTheEffectsThatUseIt) {
  ASSERT_EQ(host_->describe_in_context(layers(), kOfxImageEffectContextFilter), kOfxStatOK);
  const Effect& d = host_->context_descriptor(layers(), kOfxImageEffectContextFilter);
  const qvspec::Tables& t = qvspec::layer_tables();
  // Indexed by a slot's kind, so the order must follow the numbering of the kinds in the tables,
  // and a new kind needs an entry here.
  const char* kTypes[] = {kOfxParamTypeDouble, kOfxParamTypeChoice, kOfxParamTypeBoolean, kOfxParamTypeRGB,
                          kOfxParamTypeString};
  for (int n = 1; n <= 4; ++n) {
    for (size_t k = 0; k < t.slotCount; ++k) {
      const std::string name = "L" + std::to_string(n) + "_" + t.slots[k].id;
      Param* p = d.params.find(name);
      ASSERT_NE(p, nullptr) << name;
      EXPECT_EQ(p->type, kTypes[t.slots[k].kind]) << name;
      // Slots are described hidden even on layer 1, although its effect menu starts on an effect.
      EXPECT_EQ(p->props.get_int(kOfxParamPropSecret), 1) << name;
      const qvspec::Container& c = t.containers[t.slots[k].container];
      // Container 0 stands for the layer's own group, so its table name is not used. Any other
      // container gives the layer prefix and its name, as in L1_F3.
      std::string parent = t.slots[k].container == 0 ? "L" + std::to_string(n) + "_group"
                                                     : "L" + std::to_string(n) + "_" + c.name;
      EXPECT_EQ(p->props.get_string(kOfxParamPropParent), parent) << name;
    }
  }
  // A slot's label is its first control's; unused slots read "Control".
  for (size_t k = 0; k < t.slotCount; ++k) {
    std::string want = "Control";
    size_t most_options = 1;
    double lo = 0, hi = 0;
    bool found = false;
    for (size_t e = 0; e < t.effectCount; ++e) {
      for (uint64_t i = 0; i < t.effects[e].controlCount; ++i) {
        // The entry tells which slot control i of this effect occupies. It is signed, so a
        // negative entry matches no slot.
        if (t.effects[e].slot[i] != static_cast<int32_t>(k)) continue;
        const qvspec::Control& c = t.effects[e].controls[i];
        // Table order decides the label, so moving an effect within the table can rename a slot.
        if (!found) want = c.label;
        found = true;
        most_options = std::max<size_t>(most_options, c.optionCount);
        // Both bounds start at 0, so the range always includes zero: controls of 2 to 5 and 3 to 9
        // give 0 to 9, while one of -1 to 1 gives -1 to 1.
        lo = std::min(lo, c.min);
        hi = std::max(hi, c.max);
      }
    }
    Param* p = d.params.find(std::string("L1_") + t.slots[k].id);
    EXPECT_EQ(p->props.get_string(kOfxPropLabel), want) << k;
    if (t.slots[k].kind == qvspec::kChoice) {
      // The menu must be long enough for the longest choice that shares the slot; an unused slot
      // still has one option.
      EXPECT_EQ(static_cast<size_t>(p->props.dim(kOfxParamPropChoiceOption)), most_options) << k;
    }
    if (t.slots[k].kind == qvspec::kNumber) {
      EXPECT_EQ(p->props.get_double(kOfxParamPropMin), lo) << k;
      // When nothing widens the range, lo and hi are both 0 and the expected maximum becomes 1, so
      // the slider never has an empty range.
      EXPECT_EQ(p->props.get_double(kOfxParamPropMax), hi > lo ? hi : lo + 1) << k;
      if (!found) {
        EXPECT_EQ(p->props.get_double(kOfxParamPropDisplayMax), 1);
        EXPECT_EQ(p->props.get_int(kOfxParamPropDigits), 2);
      }
    }
  }
}

TEST_F(HostTest, LayerBlocksOfTheLayersPage) {
  ASSERT_EQ(host_->describe_in_context(layers(), kOfxImageEffectContextFilter), kOfxStatOK);
  const Effect& d = host_->context_descriptor(layers(), kOfxImageEffectContextFilter);
  const qvspec::Tables& t = qvspec::layer_tables();
  // The lookup result is used unchecked, so a name that may be absent needs an assertion first, as
  // in the table loop below.
  auto prop = [&](const std::string& name) -> const PropertySet& { return d.params.find(name)->props; };
  // Effect menu: "None", then every effect with its family.
  auto fx = prop("L1_fx").strings(kOfxParamPropChoiceOption);
  // None takes row 0, which shifts the effects by one: effect 3 of the table is menu value 4. Code
  // that sets or reads an fx parameter has to keep this offset.
  ASSERT_EQ(fx.size(), t.effectCount + 1);
  EXPECT_EQ(fx[0], "None");
  for (size_t e = 0; e < t.effectCount; ++e) {
    EXPECT_EQ(fx[e + 1], std::string(t.effects[e].label) + "  (" + t.effects[e].family + ")");
  }
  int ascii = -1;
  for (size_t e = 0; e < t.effectCount; ++e) {
    if (std::string(t.effects[e].key) == "ascii") ascii = static_cast<int>(e);
  }
  // Without an effect of that key the index stays -1 and the expected default is 0, the None row.
  EXPECT_EQ(prop("L1_fx").get_int(kOfxParamPropDefault), ascii + 1);
  EXPECT_EQ(prop("L2_fx").get_int(kOfxParamPropDefault), 0);
  uint64_t most_looks = 1;
  for (size_t e = 0; e < t.effectCount; ++e) most_looks = std::max(most_looks, t.effects[e].lookCount);
  auto looks = prop("L3_look").strings(kOfxParamPropChoiceOption);
  // One menu length serves all effects: if the richest effect has 5 looks, the menu has 6 rows,
  // with Custom last.
  ASSERT_EQ(looks.size(), most_looks + 1);
  EXPECT_EQ(looks.front(), "Look 1");
  EXPECT_EQ(looks.back(), "Custom");
  struct Row {
    const char* name;
    const char* label;
    // 1 for a parameter that is described hidden, 0 for one that shows from the start.
    int secret;
  } rows[] = {
      {"L1_group", "Effects", 0},        {"L2_group", "Layer 2: None", 1}, {"L4_group", "Layer 4: None", 1},
      {"L1_remove", "Clear", 1},         {"L2_remove", "Remove layer", 1}, {"L1_F3S0", "Group", 1},
      {"L1_F22", "Fold", 1},             {"L1_mix", "Mix", 1},             {"L1_softness", "Edge softness", 1},
      {"addLayer", "Add layer", 0},      {"layerCount", "Layers", 1},      {"designer", "Open Designer", 0},
      {"songShow", "Show in viewer", 1}, {"L3_sndOn", "Layer reacts", 1},  {"sndR3Dial", "Dial", 0},
      {"looksLine", " ", 1},             {"loop", "Loop", 0},
  };
  for (const auto& r : rows) {
    ASSERT_NE(d.params.find(r.name), nullptr) << r.name;
    EXPECT_EQ(prop(r.name).get_string(kOfxPropLabel), r.label) << r.name;
    EXPECT_EQ(prop(r.name).get_int(kOfxParamPropSecret), r.secret) << r.name;
  }
  EXPECT_EQ(prop("L1_F3S0").get_string(kOfxParamPropParent), "L1_F3");
  EXPECT_EQ(prop("L1_F3").get_string(kOfxParamPropParent), "L1_group");
  // These are percentages, while a Designer stack carries fractions: a softness of 0.25 there is
  // the 25 here.
  EXPECT_EQ(prop("L2_strength").get_double(kOfxParamPropDefault), 100);
  EXPECT_EQ(prop("L2_softness").get_double(kOfxParamPropDefault), 25);
  EXPECT_EQ(prop("L1_blend").dim(kOfxParamPropChoiceOption), static_cast<int>(t.blendCount));
  EXPECT_EQ(prop("L1_appears").get_string(kOfxParamPropChoiceOption, 0), "Whole layer");
  // The sound menus come from the sound tables.
  EXPECT_EQ(prop("sndM0Sig").strings(kOfxParamPropChoiceOption).back(), "Full mix");
  EXPECT_EQ(prop("sndR0Resp").strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Custom", "Balanced", "Vocal", "Percussive", "Ambient"}));
  EXPECT_EQ(prop("sndR0Rate").get_int(kOfxParamPropDefault), 2);
  // Limits, step and default are read from the sound tables, so editing a table does not break
  // these lines; the literal menu texts above do need editing.
  EXPECT_EQ(prop("songDrive").get_double(kOfxParamPropMin), qvsound::kDrive.min);
  EXPECT_EQ(prop("songDrive").get_double(kOfxParamPropIncrement), qvsound::kDrive.step);
  EXPECT_EQ(prop("sndR2Rel").get_double(kOfxParamPropDefault), qvsound::kRelease.def);
  EXPECT_EQ(prop("sndR0To").get_double(kOfxParamPropDisplayMax), 1);
  // The closing lines of the description.
  std::string log = log_text();
  // The match stops before the end of the line, and the remainder is not compared.
  EXPECT_NE(log.find(" described " + std::to_string(t.effectCount) + " effects, " + std::to_string(t.slotCount) +
                     " shared controls a layer and the Sound controls, in "),
            std::string::npos);
  // The logged total must equal the number of children on the page, so both are taken from the
  // same descriptor.
  EXPECT_NE(log.find(" the page holds " + std::to_string(page_children(d).size()) +
                     " controls, groups and folds for 4 layers\n"),
            std::string::npos);
}

TEST_F(HostTest, OneLayerBuildsHaveNoOtherLayers) {
  for (int p : {single(), spark()}) {
    ASSERT_GE(p, 0);
    ASSERT_EQ(host_->describe_in_context(p, kOfxImageEffectContextFilter), kOfxStatOK);
    const Effect& d = host_->context_descriptor(p, kOfxImageEffectContextFilter);
    for (const auto& param : d.params.list) {
      // Searching backwards from position 0 can only match at the start, so the result is 0 for a
      // name beginning with L2_ and npos for others, even if they contain it later.
      EXPECT_NE(param->name.rfind("L2_", 0), 0u) << param->name;
    }
    // The layer controls still exist in a one-layer build, so code may look them up; the count is
    // capped at 1 and the add button is hidden.
    EXPECT_EQ(d.params.find("layerCount")->props.get_int(kOfxParamPropMax), 1);
    EXPECT_EQ(d.params.find("addLayer")->props.get_int(kOfxParamPropSecret), 1);
    EXPECT_EQ(d.params.find("L1_sndOn")->props.get_string(kOfxPropLabel), "Reacts");
    EXPECT_EQ(d.params.find("sndLayer")->props.strings(kOfxParamPropChoiceOption), std::vector<std::string>{"1"});
  }
  const Effect& s = host_->context_descriptor(spark(), kOfxImageEffectContextFilter);
  // With a single fixed effect the group carries the effect's name, and the layer's on switch is
  // visible from the start.
  EXPECT_EQ(s.params.find("L1_group")->props.get_string(kOfxPropLabel), "Spark Field");
  EXPECT_EQ(s.params.find("L1_on")->props.get_int(kOfxParamPropSecret), 0);
  EXPECT_NE(log_text().find(" Quorvel Spark Field: the page holds "), std::string::npos);
}

}  // namespace
}  // namespace qvhost
