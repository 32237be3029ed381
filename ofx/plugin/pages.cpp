/*
 * Declares the plugin's clips and its whole control page to the host, before any instance has
 * values to show. describe_page defines the two clips and the page, then runs the layer, song,
 * sound and remaining sections in turn; each control is registered as it is defined, so the order
 * of the calls is the order on the page. Page makes a control and hands back a Def, whose chained
 * setters write straight to the host's descriptor. Many controls start hidden with placeholder
 * labels, because one set of them is shared by all effects. The names given here are the keys
 * other code fetches by, such as songShow, songDrive and songPath in the overlay, so a rename must
 * be made in both places.
 */
#include "plugin/pages.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tables/sound_tables.h"

namespace qvofx {
namespace {

using qvsound::Range;

// One definition in progress; setters write the descriptor's properties.
class Def {
 public:
  // Holds a Props for the descriptor, not a buffer of pending values: each setter takes effect at
  // once, and there is no closing step to call.
  explicit Def(Props p) : p_(p) {}
  // An empty hint leaves the property unset, so callers can pass "" for controls that need no
  // tooltip.
  Def& hint(const std::string& h) {
    if (!h.empty()) p_.set(kOfxParamPropHint, h);
    return *this;
  }
  // An empty name leaves the control at the top level of the page.
  Def& parent(const std::string& name) {
    if (!name.empty()) p_.set(kOfxParamPropParent, name);
    return *this;
  }
  Def& hidden(bool h) {
    p_.set(kOfxParamPropSecret, h ? 1 : 0);
    return *this;
  }
  Def& animates(bool a) {
    p_.set(kOfxParamPropAnimates, a ? 1 : 0);
    return *this;
  }
  Def& persistent(bool p) {
    p_.set(kOfxParamPropPersistant, p ? 1 : 0);
    return *this;
  }
  Def& undoable(bool u) {
    p_.set(kOfxParamPropCanUndo, u ? 1 : 0);
    return *this;
  }
  // With false, a change to the control does not by itself ask the host for a new render.
  Def& evaluates(bool e) {
    p_.set(kOfxParamPropEvaluateOnChange, e ? 1 : 0);
    return *this;
  }
  Def& open(bool o) {
    p_.set(kOfxParamPropGroupOpen, o ? 1 : 0);
    return *this;
  }
  // The position in the list is the value a choice stores. Putting a new option anywhere but at
  // the end changes what saved projects mean.
  Def& options(const std::vector<std::string>& list) {
    for (size_t i = 0; i < list.size(); ++i) p_.set(kOfxParamPropChoiceOption, list[i], static_cast<int>(i));
    return *this;
  }
  // The overload picked must match the control's type: int for choices, checks and integers,
  // double for numbers, string for text. That is why number defaults are written 100.0 and not
  // 100.
  Def& def(int v) {
    p_.set(kOfxParamPropDefault, v);
    return *this;
  }
  Def& def(double v) {
    p_.set(kOfxParamPropDefault, v);
    return *this;
  }
  Def& def(const std::string& v) {
    p_.set(kOfxParamPropDefault, v);
    return *this;
  }
  // The slider covers the full permitted range, unlike range below, which takes the two
  // separately.
  Def& int_range(int lo, int hi) {
    p_.set(kOfxParamPropMin, lo);
    p_.set(kOfxParamPropMax, hi);
    p_.set(kOfxParamPropDisplayMin, lo);
    p_.set(kOfxParamPropDisplayMax, hi);
    return *this;
  }
  // lo and hi are the hard limits, dlo and dhi the stretch the slider covers. The plain type tells
  // the host that the value is a bare number, not an angle, a scale or a time.
  Def& range(double lo, double hi, double dlo, double dhi) {
    p_.set(kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
    p_.set(kOfxParamPropMin, lo);
    p_.set(kOfxParamPropMax, hi);
    p_.set(kOfxParamPropDisplayMin, dlo);
    p_.set(kOfxParamPropDisplayMax, dhi);
    return *this;
  }
  // A step of zero or less is not written, which leaves the host's own default.
  Def& increment(double step) {
    if (step > 0) p_.set(kOfxParamPropIncrement, step);
    return *this;
  }
  Def& digits(int d) {
    p_.set(kOfxParamPropDigits, d);
    return *this;
  }
  Def& string_mode(const char* mode) {
    p_.set(kOfxParamPropStringMode, mode);
    return *this;
  }
  const Props& props() const { return p_; }

 private:
  Props p_;
};

class Page {
 public:
  Page(const ParamSet& set, Props page) : set_(set), page_(page) {}

  // Every control goes through here, the groups included. Each takes the next index in the page's
  // child list, so indexes run without gaps from 0. Without a valid page the control is still
  // defined, just not listed or counted.
  Def add(const char* type, const std::string& name, const std::string& label) {
    Def d(set_.define(type, name));
    d.props().set(kOfxPropLabel, label);
    if (page_.valid()) page_.set(kOfxParamPropPageChild, name, children_++);
    return d;
  }

  // The sound group's definitions.
  Def group(const std::string& name, const std::string& label, bool open, const std::string& parent, bool hidden) {
    // The chain ends in a reference to a temporary Def; it is moved into the returned value before
    // the temporary is destroyed at the end of the statement. The other helpers that return a
    // chain do the same.
    return std::move(add(kOfxParamTypeGroup, name, label).open(open).parent(parent).hidden(hidden));
  }
  // Text controls do not animate. A control that is not saved with the project is kept out of undo
  // as well, and a label does not trigger renders, since its text has no effect on the picture.
  Def text(const std::string& name, const std::string& label, const char* mode, const std::string& def,
           const std::string& hint, const std::string& parent, bool hidden, bool persistent) {
    Def d = add(kOfxParamTypeString, name, label);
    d.string_mode(mode).def(def).hint(hint).parent(parent).hidden(hidden).animates(false);
    if (!persistent) d.persistent(false).undoable(false);
    if (std::string(mode) == kOfxParamStringIsLabel) d.evaluates(false);
    return d;
  }
  Def button(const std::string& name, const std::string& label, const std::string& hint, const std::string& parent,
             bool hidden) {
    return std::move(add(kOfxParamTypePushButton, name, label).hint(hint).parent(parent).hidden(hidden));
  }
  // The slider spans the whole hard range. A caller with a very wide range has to narrow the
  // display limits afterwards, as "Sweep to" does.
  Def number(const std::string& name, const std::string& label, const Range& r, int digits, const std::string& hint,
             const std::string& parent, bool hidden, bool animates) {
    Def d = add(kOfxParamTypeDouble, name, label);
    d.range(r.min, r.max, r.min, r.max).increment(r.step).def(r.def).digits(digits).hint(hint).parent(parent);
    d.hidden(hidden).animates(animates);
    return d;
  }
  // Has no hidden argument: checks made here start hidden.
  Def check(const std::string& name, const std::string& label, bool def, const std::string& hint,
            const std::string& parent) {
    return std::move(
        add(kOfxParamTypeBoolean, name, label).def(def ? 1 : 0).hint(hint).parent(parent).animates(false).hidden(true));
  }
  Def menu(const std::string& name, const std::string& label, const std::vector<std::string>& options, int def,
           const std::string& hint, const std::string& parent, bool hidden) {
    return std::move(add(kOfxParamTypeChoice, name, label)
                         .options(options)
                         .def(def)
                         .hint(hint)
                         .parent(parent)
                         .hidden(hidden)
                         .animates(false));
  }

  int children() const { return children_; }

 private:
  const ParamSet& set_;
  Props page_;
  int children_ = 0;
};

// Takes the table by reference to an array, so the length comes from the table itself and a row
// added there appears in the menu with no count to update.
template <typename Row, size_t N>
std::vector<std::string> labels(const Row (&rows)[N]) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.emplace_back(r.label);
  return out;
}

// The sound menus' option lists.
struct SoundMenus {
  std::vector<std::string> areas, sigs, fields, marks, starters, presets, modes, curves, quantize, rates, dials;
};

// Menu positions equal table rows, so a stored choice can index the table directly. Presets are
// the exception: "Custom" is put first, so row 0 of the table is option 1.
SoundMenus sound_menus(const Build& build) {
  SoundMenus m;
  m.areas = labels(qvsound::kAreas);
  m.sigs = labels(qvsound::kSigs);
  m.fields = labels(qvsound::kFields);
  m.marks = labels(qvsound::kMarks);
  m.starters = labels(qvsound::kStarters);
  m.presets = {"Custom"};
  for (const auto& p : qvsound::kPresets) m.presets.emplace_back(p.name);
  m.modes = labels(qvsound::kModes);
  m.curves = labels(qvsound::kCurves);
  m.quantize = labels(qvsound::kQuantize);
  m.rates = labels(qvsound::kRates);
  for (int i = 1; i <= build.dial_count(); ++i) m.dials.push_back("Dial " + std::to_string(i));
  return m;
}

// Counts distinct names: effects in families A, A and B give 2.
int family_count(const Build& b) {
  std::set<std::string> families;
  for (int e = 0; e < b.effect_count(); ++e) families.insert(b.effect(e).family);
  return static_cast<int>(families.size());
}

int most_looks(const Build& b) {
  // Starts at 1, so the Look menu has a "Look 1" entry even when the build has no effects or none
  // of them has looks.
  uint64_t most = 1;
  for (int e = 0; e < b.effect_count(); ++e) most = std::max(most, b.effect(e).lookCount);
  return static_cast<int>(most);
}

// One host control stands for slot k in every effect that uses it, so it has to be wide enough for
// all of them. The loop widens the limits and option count over those effects, while label,
// digits, step and display range come from the first one found. With no user at all the slot is
// still defined, as "Control".
void describe_slot(const Build& b, Page& page, int n, int k, const std::string& parent) {
  const qvspec::SlotRow& row = b.tables().slots[k];
  const qvspec::Control* first = nullptr;
  // Starting both limits at 0 keeps 0 inside the range, which the default of 0.0 relies on.
  // Controls of 2 to 10 and -5 to 3 give -5 to 10; a single one of 20 to 50 gives 0 to 50.
  double umin = 0, umax = 0;
  uint64_t options = 1;
  for (int e = 0; e < b.effect_count(); ++e) {
    int32_t c = b.slot_controls(e)[k];
    // A negative entry means this effect does not use the slot.
    if (c < 0) continue;
    const qvspec::Control& ctl = b.effect(e).controls[c];
    if (!first) first = &ctl;
    umin = std::min(umin, ctl.min);
    umax = std::max(umax, ctl.max);
    options = std::max(options, ctl.optionCount);
  }
  const std::string name = slot_id(b, n, k);
  const std::string label = first ? first->label : "Control";
  switch (row.kind) {
    case qvspec::kNumber: {
      // Avoids an empty range: with both limits at 0 the control runs from 0 to 1.
      double hi = umax > umin ? umax : umin + 1;
      double dlo = 0, dhi = 1;
      if (first) {
        dlo = first->displayMin;
        // The same care for the slider, which falls back to an upper end of 1.
        dhi = first->displayMax > first->displayMin ? first->displayMax : 1;
      }
      Def d = page.add(kOfxParamTypeDouble, name, label);
      d.range(umin, hi, dlo, dhi).digits(first ? first->digits : 2).def(0.0).parent(parent).hidden(true);
      if (first) d.increment(first->step);
      break;
    }
    case qvspec::kChoice: {
      std::vector<std::string> list;
      // As many entries as the longest list among the effects: lists of 3 and 5 options give 5
      // entries. options starts at 1, so the menu is not empty.
      for (uint64_t i = 1; i <= options; ++i) list.push_back("Option " + std::to_string(i));
      page.add(kOfxParamTypeChoice, name, label).options(list).def(0).parent(parent).hidden(true);
      break;
    }
    case qvspec::kCheck:
      page.add(kOfxParamTypeBoolean, name, label).def(0).parent(parent).hidden(true);
      break;
    case qvspec::kColour: {
      Def d = page.add(kOfxParamTypeRGB, name, label);
      // A colour's default has three components, each set by its own index.
      for (int i = 0; i < 3; ++i) d.props().set(kOfxParamPropDefault, 0.0, i);
      d.parent(parent).hidden(true);
      break;
    }
    // Any other kind of slot is kept as a single line of text.
    default:
      page.add(kOfxParamTypeString, name, label)
          .string_mode(kOfxParamStringIsSingleLine)
          .def(std::string())
          .animates(false)
          .parent(parent)
          .hidden(true);
      break;
  }
}

// Defines one layer's full set of controls. Each layer gets the same set under names built from n,
// whether or not it holds an effect, and just the first layer's group starts visible.
void describe_layer(const Build& b, Page& page, int n) {
  const bool one = b.layers() == 1;
  const bool spark = b.spark_field();
  const std::string group = cont_id(b, n, 0);
  std::string glabel = n == 1 ? b.texts().first_group : "Layer " + std::to_string(n) + ": None";
  page.add(kOfxParamTypeGroup, group, glabel).open(true).hidden(n > 1);

  // Spark Field's hidden menu names its one effect without a family.
  std::vector<std::string> fx = {"None"};
  // "None" takes position 0, so effect e sits at position e + 1.
  for (int e = 0; e < b.effect_count(); ++e) {
    fx.push_back(spark ? std::string(b.effect(e).label)
                       : std::string(b.effect(e).label) + "  (" + b.effect(e).family + ")");
  }
  int fx_default = 0;
  // The first layer starts with an effect and later ones with None. The + 1 steps over "None"; the
  // Spark Field build selects its first entry, or None if it has no effects.
  if (n == 1) fx_default = spark ? (b.effect_count() > 0 ? 1 : 0) : b.effect_index("ascii") + 1;
  page.add(kOfxParamTypeChoice, L(n, "fx"), "Effect")
      .hint("Choose an effect for this layer. Select None to leave this layer empty.")
      .options(fx)
      .def(fx_default)
      .animates(false)
      .hidden(spark)
      .parent(group);
  std::vector<std::string> looks;
  // "Custom" comes after the longest look list, so its position is most_looks(b): with at most 4
  // looks, the looks are 0 to 3 and Custom is 4.
  for (int i = 1; i <= most_looks(b); ++i) looks.push_back("Look " + std::to_string(i));
  looks.push_back("Custom");
  page.add(kOfxParamTypeChoice, L(n, "look"), "Look")
      .hint("Built-in presets for the selected effect.")
      .options(looks)
      .def(0)
      .animates(false)
      .hidden(true)
      .parent(group);
  page.add(kOfxParamTypeBoolean, L(n, "on"), "On").def(1).hidden(!spark).parent(group);
  page.add(kOfxParamTypeString, L(n, "ids"), "Holds")
      .string_mode(kOfxParamStringIsSingleLine)
      .def(std::string())
      .animates(false)
      .hidden(true)
      .parent(group);

  const auto& t = b.tables();
  // Row 0 of the container table is the layer's own group, already defined above, so it gets no
  // second group but still takes its slots.
  for (size_t j = 0; j < t.containerCount; ++j) {
    const qvspec::Container& c = t.containers[j];
    std::string here = cont_id(b, n, static_cast<int>(j));
    if (j > 0) {
      std::string parent = group;
      // A row with sub below zero is a fold directly under the layer. Any other is a group inside
      // a fold, and the lookup with -1 finds that fold's row.
      if (c.sub >= 0) parent = cont_id(b, n, b.container_row(c.fold, -1));
      page.add(kOfxParamTypeGroup, here, c.sub < 0 ? "Fold" : "Group").open(false).hidden(true).parent(parent);
    }
    // Slots are added right after their container, in table order, which keeps a group's controls
    // next to it on the page.
    for (size_t k = 0; k < t.slotCount; ++k) {
      if (t.slots[k].container == static_cast<int32_t>(j)) describe_slot(b, page, n, static_cast<int>(k), here);
    }
  }

  const std::string mix = L(n, "mix");
  page.add(kOfxParamTypeGroup, mix, "Mix").open(false).hidden(true).parent(group);
  // Both lists follow their tables row by row, so the stored position is the table row.
  std::vector<std::string> blend, appears;
  for (size_t i = 0; i < t.blendCount; ++i) blend.emplace_back(t.blend[i].label);
  for (size_t i = 0; i < t.appearsCount; ++i) appears.emplace_back(t.appears[i].label);
  page.add(kOfxParamTypeChoice, L(n, "blend"), "Blend").options(blend).def(0).parent(mix);
  page.add(kOfxParamTypeDouble, L(n, "strength"), "Strength")
      .range(0, 100, 0, 100)
      .increment(1)
      .digits(0)
      .def(100.0)
      .parent(mix);
  page.add(kOfxParamTypeChoice, L(n, "appears"), "Appears in").options(appears).def(0).parent(mix);
  // Starts hidden, unlike its neighbours in the Mix group.
  page.add(kOfxParamTypeDouble, L(n, "softness"), "Edge softness")
      .range(0, 100, 0, 100)
      .increment(1)
      .digits(0)
      .def(25.0)
      .hidden(true)
      .parent(mix);
  page.add(kOfxParamTypePushButton, L(n, "earlier"), "Earlier")
      .hint("Moves this layer one place earlier, under the one before it.")
      .hidden(true)
      .parent(group);
  page.add(kOfxParamTypePushButton, L(n, "later"), "Later")
      .hint("Moves this layer one place later, over the one after it.")
      .hidden(true)
      .parent(group);
  // The first layer cannot be taken away, so its button is worded as clearing. The button's name
  // stays "remove" either way, and code that handles it has to tell the cases apart by layer.
  bool first = n == 1 || one;
  page.add(kOfxParamTypePushButton, L(n, "remove"), first ? "Clear" : "Remove layer")
      .hint(first ? "Clears this layer's effect and resets its mix." : "Removes this layer and shifts upper layers down.")
      .hidden(true)
      .parent(group);
}

// Status, start time and file are separate controls: the labels are rebuilt and not saved, while
// the hidden text and number controls persist with the project.
void describe_song(Page& p) {
  const std::string s = "song";
  p.group(s, "Song", false, "", false);
  p.text("songStatus", "Song", kOfxParamStringIsLabel, "None", "Choose a song for the moves and reactions to follow.", s,
         false, false);
  p.button("songChoose", "Choose song",
           "Pick a music file (WAV, AIFF, FLAC, MP3 or AAC). The moves and reactions follow it.", s, false);
  p.button("songClip", "Use the clip's sound",
           "Follow the sound recorded with this clip. It keeps time with the picture by itself, even after a trim.", s,
           false);
  p.text("songStart", "Starts at", kOfxParamStringIsSingleLine, "00:00:00:00",
         "Where the song starts, as timecode from the clip's first frame. A minus sign starts it before the clip.", s,
         true, true);
  // The limits are one day in seconds, in either direction, in steps of a millisecond.
  const Range at{-86400, 86400, 0.001, 0};
  p.number("songAt", "Starts at, in seconds", at, 3, "", s, true, false);
  p.number("songFrom", "Starts at counts from", at, 3, "", s, true, false);
  p.button("songPlayhead", "Start at playhead", "Starts the song where the playhead is.", s, true);
  // The one control in this group that can be keyed over time. The overlay reads it at the frame
  // being drawn, and a changed drive makes it load its lanes again.
  p.number("songDrive", "Sound drive", qvsound::kDrive, 2,
           "How strongly the sound drives every move and reaction. Higher wakes a quiet song; lower calms a loud one.",
           s, true, true);
  p.number("songLength", "Move length", qvsound::kMoveLength, 0,
           "How long the picture keeps moving after each kick and snare, in milliseconds. Longer for slow, swelling "
           "moves, shorter for sharp ones.",
           s, true, false);
  // On by default. When it is off, the overlay's draw stops before it gathers any lanes.
  p.check("songShow", "Show in viewer", true,
          "Shows the song's lanes under the picture while the Open FX Overlay is on. Click a lane to make the move or "
          "reaction you edited last listen to it.",
          s);
  p.text("songVoice", "AI stems", kOfxParamStringIsLabel, "", "", s, true, false);
  struct VoiceLine {
    const char* name;
    const char* text;
    const char* hint;
  };
  static const VoiceLine kVoiceLines[] = {
      {"songVoiceFound", "Separated", "AI stems are active. Vocals, Bass, Kick, and Snare follow the separated stems."},
      {"songVoiceNone", "None in this part", "AI stems are active. No vocals were detected in this song."},
      {"songVoiceNoGet", "It could not download. Check your connection.", ""},
      {"songVoiceNoSep", "It could not separate this song.", ""},
  };
  // Each outcome is a label of its own with its text fixed as the default, all hidden at first. An
  // empty hint in the table leaves that label without a tooltip.
  for (const auto& v : kVoiceLines) p.text(v.name, "AI stems", kOfxParamStringIsLabel, v.text, v.hint, s, true, false);
  p.button("songVoiceRun", "Separate AI stems",
           "Separates Vocals, Bass, Kick, and Snare locally for higher accuracy. The first time, it downloads 84 MB.", s,
           true);
  p.text("songVoiceKept", "Found voice", kOfxParamStringIsSingleLine, "", "", s, true, true);
  p.text("songPath", "Song file", kOfxParamStringIsSingleLine, "", "", s, true, true);
  p.check("songOwn", "The clip's own sound", false, "", s);
}

// The master switch, amount and "Ids" text exist once per layer, but the move and reaction groups
// below exist once in all and show the layer picked in sndLayer.
void describe_sound(const Build& b, Page& p, const SoundMenus& m) {
  const bool one = b.layers() == 1;
  const std::string s = "snd";
  p.group(s, "Sound", false, "", false);
  std::vector<std::string> layers;
  for (int n = 1; n <= b.layers(); ++n) layers.push_back(std::to_string(n));
  p.menu("sndLayer", "Layer", layers, 0,
         "The layer whose quick moves and reactions show below. Each layer keeps its own.", s, true);
  p.text("sndNone", "No effect", kOfxParamStringIsLabel, "Pick one in the layer's Effect menu first.", "", s, true,
         false);
  p.text("sndSkew", "Out of step", kOfxParamStringIsLabel, "Undo once more to match the Layer menu.", "", s, true,
         false);
  for (int n = 1; n <= b.layers(); ++n) {
    // The two branches define the same names, types and limits and differ in wording alone, so
    // code that reads them need not know how many layers the build has.
    if (one) {
      p.check(snd_id(n, "On"), "Reacts", true,
              "Switches every reaction and quick move off and on together, without removing one.", s);
      p.number(snd_id(n, "Amount"), "Amount", qvsound::kAmount, 0,
               "How far the reactions and quick moves go, in percent: still at 0, twice their sweep at 200.", s, true,
               true);
    } else {
      p.check(snd_id(n, "On"), "Layer reacts", true,
              "Switches every reaction and quick move on this layer off and on together, without removing one.", s);
      p.number(snd_id(n, "Amount"), "Amount", qvsound::kAmount, 0,
               "How far this layer's reactions and quick moves go, in percent: still at 0, twice their sweep at 200.",
               s, true, true);
    }
    p.text(snd_id(n, "Ids"), "Holds", kOfxParamStringIsSingleLine, "", "", s, true, true);
  }
  p.text("sndIds", "Shows", kOfxParamStringIsSingleLine, "", "", s, true, true);
  p.menu("sndStart", "Start from", m.starters, 0,
         one ? "Puts ready-made quick moves on the effect: a kick, a snare and a voice move, or one of them."
             : "Puts ready-made quick moves on the layer: a kick, a snare and a voice move, or one of them.",
         s, false);
  // Eight move groups, all hidden at first. Names use the index from 0 and labels count from 1, so
  // index 0 is "Move 1". The number of groups is fixed, because controls cannot be added once the
  // description is done.
  for (int i = 0; i < 8; ++i) {
    const std::string g = mv_id(i, "");
    p.group(g, "Move " + std::to_string(i + 1), true, s, true);
    p.menu(mv_id(i, "Area"), "Where", m.areas, 0, "Which cells of the picture the move lives in.", g, false);
    // Entries follow kSigs, the same table the overlay labels its lanes from, so a position here
    // is a lane number there.
    p.menu(mv_id(i, "Sig"), "Listens to", m.sigs, 0, "The part of the sound that drives the move.", g, false);
    p.menu(mv_id(i, "Field"), "Animation", m.fields, 0, "How the move travels through the cells.", g, false);
    p.menu(mv_id(i, "Mark"), "Show as", m.marks, 1, "What the wave does to a cell as it passes.", g, false);
    p.number(mv_id(i, "Low"), "Low signal", qvsound::kMoveLow, 0,
             "How strongly the move shows while the signal is quiet, in percent.", g, false, false);
    p.number(mv_id(i, "High"), "High signal", qvsound::kMoveHigh, 0,
             "How strongly the move shows at full signal, in percent.", g, false, false);
    p.button(mv_id(i, "Rm"), "Remove move", "Removes this move. The moves after it move up.", g, false);
  }
  // Built like the moves, with four groups and a nested "More" fold for the finer settings.
  for (int i = 0; i < 4; ++i) {
    const std::string g = rx_id(i, "");
    p.group(g, "Reaction " + std::to_string(i + 1), true, s, true);
    p.menu(rx_id(i, "Dial"), "Dial", m.dials, 0, "The control the sound moves. One reaction per control.", g, false);
    p.text(rx_id(i, "Say"), "Dial in use", kOfxParamStringIsLabel, "",
           "One reaction per control: pick another dial, or change the reaction that moves it.", g, true, false);
    p.menu(rx_id(i, "Sig"), "Listens to", m.sigs, 3,
           "The part of the sound this dial follows: a hit like Kick or Snare, or a level like Voice or Bass.", g,
           false);
    // Position 0 is "Custom", so a new reaction starts without a named preset.
    p.menu(rx_id(i, "Resp"), "Preset", m.presets, 0,
           "Sets the reaction, curve, attack, release, gate and bounce together. Custom means one of them has been "
           "changed.",
           g, false);
    p.menu(rx_id(i, "Mode"), "Reaction", m.modes, 2,
           "How the dial answers: Follow tracks the sound, Punch jumps and falls back, Spring overshoots, Drift eases. "
           "Step, Jump and Toggle move on hits; Cycle rides the beat.",
           g, false);
    // The hard range is nearly open because the dial it drives can have any scale.
    Def to = p.number(rx_id(i, "To"), "Sweep to", Range{-1e9, 1e9, 0.01, 1}, 2,
                      "Where the dial travels at full signal. It rests on its own value and sweeps toward this one.", g,
                      false, false);
    // Replaces the display limits that number copied from the hard range; a slider over two
    // billion units could not be used. This has to follow the call, or number would overwrite it.
    to.props().set(kOfxParamPropDisplayMin, 0.0);
    to.props().set(kOfxParamPropDisplayMax, 1.0);
    p.number(rx_id(i, "Low"), "Low", qvsound::kLowPct, 0,
             "Low signal, in percent: how much of the sweep a quiet signal still drives.", g, false, false);
    p.number(rx_id(i, "High"), "High", qvsound::kHighPct, 0,
             "High signal, in percent: how much of the sweep a full signal drives. Lower holds the loudest moments "
             "back.",
             g, false, false);
    p.number(rx_id(i, "Atk"), "Attack", qvsound::kAttack, 0,
             "How long the dial takes to rise to the signal, in milliseconds. Higher starts softer.", g, false, false);
    p.number(rx_id(i, "Rel"), "Release", qvsound::kRelease, 0,
             "How long the dial takes to fall back once the signal drops, in milliseconds. Higher lingers.", g, false,
             false);
    const std::string more = rx_id(i, "More");
    p.group(more, "More", false, g, false);
    p.number(rx_id(i, "Gate"), "Gate", qvsound::kGatePct, 0,
             "Signal under this level is ignored, in percent, so quiet noise leaves the dial alone.", more, false,
             false);
    p.menu(rx_id(i, "Curve"), "Curve", m.curves, 1,
           "Bends the signal before it moves the dial: Soft eases both ends, Punch lifts quiet parts, Detail holds "
           "them down, Linear leaves it as heard.",
           more, false);
    p.number(rx_id(i, "Bounce"), "Bounce", qvsound::kBounce, 2,
             "Adds a springy overshoot after each move. At 0 it moves cleanly.", more, false, false);
    // This and the three controls after it start hidden; they concern hits and cycles, not the
    // smooth modes.
    p.number(rx_id(i, "Steps"), "Steps", qvsound::kSteps, 0,
             "How many positions Step walks through, one per hit, before it starts again.", more, true, false);
    p.number(rx_id(i, "Trig"), "Trigger at", qvsound::kTrigger, 2,
             "How loud a smooth signal must get to count as a hit for Step, Jump and Toggle.", more, true, false);
    p.menu(rx_id(i, "Quant"), "Quantize", m.quantize, 0,
           "Holds each hit until the next beat, two beats or bar, so Step, Jump and Toggle land on the music.", more,
           true);
    p.menu(rx_id(i, "Rate"), "Rate", m.rates, 2, "How long one Cycle takes, from a beat to four bars.", more, true);
    p.button(rx_id(i, "Rm"), "Remove reaction", "Removes this reaction. The reactions after it move up.", g, false);
  }
  p.button("sndMAdd", "Add move", "Adds a quick move that listens to a part of the sound no move uses yet.", s, false);
  p.button("sndRAdd", "Add reaction", "Lets the sound move one of this effect's controls.", s, false);
}

void describe_rest(const Build& b, Page& p) {
  const bool one = b.layers() == 1;
  const bool spark = b.spark_field();
  p.add(kOfxParamTypeGroup, "edit", "Edit in Quorvel").open(false);
  p.add(kOfxParamTypePushButton, "editInQuorvel", "Edit in Quorvel")
      .hint(one ? "Opens this effect in Quorvel, in your browser, as a new project over a sample picture. Save the "
                  "look there to bring it back here."
                : "Opens these layers in Quorvel, in your browser, as a new project over a sample picture. Save the "
                  "look there to bring it back here.")
      .parent("edit");
  std::string looks_hint =
      "Your saved looks in Quorvel. Picking one puts it on the layers here, in place of what they hold.";
  // Tested before the single-layer case, since a build can be both and the first match decides the
  // wording.
  if (spark) {
    looks_hint = std::string("Your saved looks in Quorvel. Picking one puts its ") + "Spark Field" +
                 " here, in place of what this effect holds.";
  } else if (one) {
    looks_hint = "Apply the first compatible effect from a saved look. Use Quorvel Layers for multi-layer looks.";
  }
  // Starts with one prompt entry. The choice is not saved, so a project does not keep a position
  // in a list that can change between sessions.
  p.add(kOfxParamTypeChoice, "myLooks", "Your looks")
      .hint(looks_hint)
      .options({"Pick a saved look"})
      .def(0)
      .animates(false)
      .persistent(false)
      .parent("edit");
  p.add(kOfxParamTypePushButton, "updateLooks", "Update the list")
      .hint("Reads your saved looks from your Quorvel account again.")
      .parent("edit");
  p.add(kOfxParamTypeString, "looksLine", " ")
      .string_mode(kOfxParamStringIsLabel)
      .animates(false)
      .persistent(false)
      .hidden(true)
      .parent("edit");

  p.add(kOfxParamTypeGroup, "settings", "Settings").open(false);
  p.add(kOfxParamTypeChoice, "footage", "Footage is")
      .options({"Display (Rec.709, sRGB)", "Linear (SDR)", "HDR / Wide Gamut (ACES, DWG)"})
      .def(0)
      .animates(false)
      .hint("Display matches standard Rec.709/sRGB timelines. Linear converts scene-linear SDR. HDR / Wide Gamut "
            "keeps highlights above 1.0 and wide-gamut colors for ACES and DaVinci Wide Gamut without tonemapping.")
      .parent("settings");
  // The slider covers 1 to 30 seconds, while 0.5 to 600 are the limits, so 120 can be typed but
  // not reached by dragging.
  p.add(kOfxParamTypeDouble, "loop", "Loop")
      .hint("Seconds in one loop of the effects' motion. A new Quorvel project's is 6.")
      .range(0.5, 600, 1, 30)
      .increment(0.5)
      .digits(1)
      .def(6.0)
      .animates(false)
      .parent("settings");
}

// Writes the two closing lines on every way out.
class Took {
 public:
  Took(Build& b, const Suites& s, OfxParamSetHandle set)
      : b_(b), s_(s), set_(set), start_(std::chrono::steady_clock::now()) {}
  ~Took() {
    // Nothing may leave this destructor: a second exception while one is already unwinding would
    // end the process.
    try {
      long long ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
      b_.log().write("described %d effects, %d shared controls a layer and the Sound controls, in %lld ms",
                     b_.effect_count(), static_cast<int>(b_.tables().slotCount), ms);
      // Stays at -1 when the page cannot be found, for instance when the description stopped
      // before defining it, which sets that apart from an empty page.
      int children = -1;
      OfxParamHandle page = nullptr;
      OfxPropertySetHandle props = nullptr;
      // Asks the host instead of using Page's counter, so the line shows what the host took in.
      // The name must match the page defined in describe_page.
      if (s_.param->paramGetHandle(set_, "Quorvel", &page, &props) == kOfxStatOK) {
        int count = 0;
        if (s_.prop->propGetDimension(props, kOfxParamPropPageChild, &count) == kOfxStatOK) children = count;
      }
      b_.log().write("the page holds %d controls, groups and folds for %d layers", children, b_.layers());
    } catch (...) {
    }
  }

 private:
  Build& b_;
  const Suites& s_;
  OfxParamSetHandle set_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

// Called with a descriptor, not an instance, so it sets up names, limits and defaults and reads no
// values.
void describe_page(Build& build, const Suites& suites, OfxImageEffectHandle descriptor) {
  OfxParamSetHandle handle = nullptr;
  check(suites.effect->getParamSet(descriptor, &handle), "getParamSet", "descriptor");
  ParamSet set(&suites, handle);
  // Made before the first definition, so its time covers all of them.
  Took took(build, suites, handle);

  OfxPropertySetHandle clip = nullptr;
  check(suites.effect->clipDefine(descriptor, kOfxImageEffectSimpleSourceClipName, &clip), "clipDefine", "Source");
  Props source(&suites, clip);
  source.set(kOfxImageEffectPropSupportedComponents, kOfxImageComponentRGBA, 0);
  // Without tiles the host hands over whole images, so a render need not cope with part of a
  // frame.
  source.set(kOfxImageEffectPropSupportsTiles, 0);
  // Lets the effect ask for source frames at times other than the one being rendered.
  source.set(kOfxImageEffectPropTemporalClipAccess, 1);
  // Reuses the clip variable; source was already built from the first handle and does not look at
  // it again.
  check(suites.effect->clipDefine(descriptor, kOfxImageEffectOutputClipName, &clip), "clipDefine", "Output");
  Props output(&suites, clip);
  output.set(kOfxImageEffectPropSupportedComponents, kOfxImageComponentRGBA, 0);
  output.set(kOfxImageEffectPropSupportsTiles, 0);

  // The page comes before the controls because each one is listed on it as it is added.
  Props page_props = set.define(kOfxParamTypePage, "Quorvel");
  page_props.set(kOfxPropLabel, "Quorvel");
  Page page(set, page_props);

  const bool spark = build.spark_field();
  page.add(kOfxParamTypePushButton, "designer", "Open Designer")
      .hint("Try looks on this clip and apply them to the Inspector. Edit sound in Resolve.");
  page.add(kOfxParamTypePushButton, "browse", "Browse effects").hidden(true);
  page.add(kOfxParamTypeString, "overlayHint", "Turn on")
      .string_mode(kOfxParamStringIsLabel)
      .def(std::string("Open FX Overlay in the View menu"))
      .animates(false)
      .persistent(false)
      .hidden(true);
  page.add(kOfxParamTypeBoolean, "browsing", "Browsing").def(0).animates(false).persistent(false).hidden(true);
  // The range is -1 to the last effect's index, so the default of -1 names no effect. With 12
  // effects it is -1 to 11; with none, the max keeps the upper end at 0.
  page.add(kOfxParamTypeInteger, "preview", "Trying")
      .def(-1)
      .int_range(-1, std::max(build.effect_count() - 1, 0))
      .animates(false)
      .persistent(false)
      .hidden(true);
  // One value for each family plus 0. Spark Field has a single page, so its range is 0 to 0.
  page.add(kOfxParamTypeInteger, "family", "Page")
      .def(0)
      .int_range(0, spark ? 0 : family_count(build))
      .animates(false)
      .persistent(false)
      .hidden(true);
  page.add(kOfxParamTypeInteger, "refresh", "Refresh").def(0).animates(false).persistent(false).hidden(true);

  // Layers count from 1 here and in the names made from n.
  for (int n = 1; n <= build.layers(); ++n) describe_layer(build, page, n);

  page.add(kOfxParamTypePushButton, "addLayer", "Add layer").hint(build.texts().add_hint).hidden(build.layers() == 1);
  // Saved with the project, unlike the browsing state above, and starts at one layer. In a
  // single-layer build the range is 1 to 1.
  page.add(kOfxParamTypeInteger, "layerCount", "Layers")
      .def(1)
      .int_range(1, build.layers())
      .animates(false)
      .hidden(true);

  SoundMenus menus = sound_menus(build);
  describe_song(page);
  describe_sound(build, page, menus);
  describe_rest(build, page);
}

}  // namespace qvofx
