// The plug-in side of the OFX entry points: factories, effect instances and
// overlay interacts.
//
// The bundle exports OfxGetNumberOfPlugins and OfxGetPlugin (plugin.cpp); they
// ask `plugin_factories` (defined by the plug-in) for its factories once, in
// order, and give each an OfxPlugin record whose entry point dispatches the
// host's actions to the factory or to the instance kept in the effect's
// instance data. Every action runs inside one catch-all: a HostError becomes
// its status, allocation failure kOfxStatErrMemory, anything else
// kOfxStatFailed. Actions arrive on the host's threads; describe, create,
// destroy and changes on its main thread.
#pragma once

#include <string>
#include <vector>

#include "support/props.h"

namespace qvofx {

class OverlayInteract;

// An effect instance: created by a factory on kOfxActionCreateInstance,
// deleted on kOfxActionDestroyInstance.
class EffectInstance {
 public:
  EffectInstance(const Suites& suites, OfxImageEffectHandle handle);
  virtual ~EffectInstance() = default;
  EffectInstance(const EffectInstance&) = delete;
  EffectInstance& operator=(const EffectInstance&) = delete;

  // A parameter (or clip) changed. `reason` is one of the kOfxChange names.
  virtual void changed(const std::string& /*name*/, const std::string& /*reason*/, double /*time*/) {}
  virtual void begin_changed(const std::string& /*reason*/) {}
  virtual void end_changed(const std::string& /*reason*/) {}
  // The overlay object for a new interact on this instance; null for none.
  virtual OverlayInteract* make_overlay(OfxInteractHandle) { return nullptr; }
  // The render action; the status goes back to the host.
  virtual OfxStatus render(const Props& /*args*/) { return kOfxStatReplyDefault; }
  // The start of a sequence of renders (a Deliver job, a cache fill).
  virtual void begin_sequence(const Props& /*args*/) {}

  const Suites& suites() const { return suites_; }
  OfxImageEffectHandle handle() const { return handle_; }
  Props effect_props() const;
  const ParamSet& params() const { return params_; }
  // The clip's properties; invalid Props when the host has no such clip.
  Props clip_props(const char* name, OfxImageClipHandle* clip = nullptr) const;
  // The host's current timeline time (0 without a timeline suite).
  double timeline_time() const;
  // False when the bounds cannot be read.
  bool timeline_bounds(double* first, double* last) const;

 private:
  const Suites& suites_;
  OfxImageEffectHandle handle_;
  ParamSet params_;
};

// An overlay drawn by the host over its viewer for one instance.
class OverlayInteract {
 public:
  virtual ~OverlayInteract() = default;
  // Draws with the host's draw suite; false lets the host do its default.
  virtual bool draw(const Props& /*args*/) { return false; }
  // Pen actions; true when the overlay took them.
  virtual bool pen_motion(const Props& /*args*/) { return false; }
  virtual bool pen_down(const Props& /*args*/) { return false; }
  virtual bool pen_up(const Props& /*args*/) { return false; }
};

// One plug-in of the bundle.
class PluginFactory {
 public:
  PluginFactory(std::string id, unsigned major, unsigned minor);
  virtual ~PluginFactory() = default;

  const std::string& id() const { return id_; }
  unsigned major() const { return major_; }
  unsigned minor() const { return minor_; }
  // The identifier followed by the decimal major and minor version.
  std::string uid() const;

  virtual void load() {}
  virtual void unload() {}
  // `effect` is the descriptor's property set; `host` the host's.
  virtual void describe(const Suites& suites, const Props& effect) = 0;
  virtual void describe_in_context(const Suites& suites, OfxImageEffectHandle descriptor,
                                   const std::string& context) = 0;
  virtual EffectInstance* create_instance(const Suites& suites, OfxImageEffectHandle handle,
                                          const std::string& context) = 0;
  // An action that failed with an exception, before its status goes back.
  virtual void failed(const char* /*action*/, const std::string& /*what*/) {}

 private:
  std::string id_;
  unsigned major_;
  unsigned minor_;
};

// Defined by the plug-in: appends its factories, in the bundle's order.
void plugin_factories(std::vector<PluginFactory*>& list);

// The live instance behind an effect handle of this bundle, or null.
EffectInstance* instance_for(OfxImageEffectHandle handle);

// Called at the start of every action; the plug-in's main-thread work runs here.
void on_action(const char* action);

// The overlay entry point for descriptors (kOfxImageEffectPluginPropOverlayInteractV1).
OfxPluginEntryPoint* overlay_entry();

}  // namespace qvofx
