// The Designer page: edits a stack of effect layers with live previews and a
// song, and talks to the window through the "quorvel" message handler. The
// window calls back into __qvInit, __qvFrame, __qvAudioPicked and
// __qvAudioState.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const state = {
    init: null,
    effects: [],       // from the init payload: {id, name, controls, folds, house, looks}
    blendModes: [],
    appears: [],
    doc: {},
    steps: [],         // the stack's steps, as the page edits them
    rest: {},          // the stack's other members, passed back unchanged
    selected: 0,
    seq: 0,
    shownSeq: -1,
    frames: 0,
    song: null,        // {path, name}
    renderTimer: 0,
  };

  function post(message) {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.quorvel) handlers.quorvel.postMessage(message);
  }

  function mark(key, value) { document.documentElement.dataset[key] = String(value); }

  function effectOf(id) { return state.effects.find((e) => e.id === id) || null; }

  function lookOf(effect, id) {
    if (!effect) return null;
    if (id === 'house') return { id: 'house', name: 'Default look', params: effect.house };
    return effect.looks.find((l) => l.id === id) || null;
  }

  function isScalar(v) { return ['string', 'number', 'boolean'].includes(typeof v); }

  // A control's values from a look: only the effect's controls, only scalars.
  function valuesFrom(effect, params) {
    const values = {};
    for (const [key, control] of Object.entries(effect.controls)) {
      let v = params && key in params ? params[key] : effect.house[key];
      if (v === undefined) v = control.value;
      if (isScalar(v)) values[key] = v;
    }
    return values;
  }

  function newStep(effect, lookId) {
    const look = lookOf(effect, lookId) || lookOf(effect, 'house');
    const mix = Object.assign({ opacity: 1, blend: 'normal', appears: 'all', softness: 0.25 }, state.mixDefault);
    return { id: effect.id, look: look.id, enabled: true, values: valuesFrom(effect, look.params), mix: mix };
  }

  function readStack(text) {
    let stack = null;
    try { stack = JSON.parse(text); } catch (e) { stack = null; }
    if (!stack || typeof stack !== 'object' || Array.isArray(stack)) stack = {};
    state.doc = Object.assign({ loopSeconds: 6, transfer: 0 }, stack.doc || {});
    state.rest = {};
    for (const [k, v] of Object.entries(stack)) if (k !== 'steps' && k !== 'doc') state.rest[k] = v;
    state.steps = [];
    for (const step of Array.isArray(stack.steps) ? stack.steps : []) {
      const effect = effectOf(step.id);
      if (!effect) continue;
      const s = Object.assign({}, step);
      s.values = Object.assign(valuesFrom(effect, step.params || lookOf(effect, step.look || 'house')?.params),
                               step.values || {});
      delete s.params;
      s.look = lookOf(effect, s.look) ? s.look : 'house';
      s.enabled = s.enabled !== false && s.enabled !== 0;
      s.mix = Object.assign({ opacity: 1, blend: 'normal', appears: 'all', softness: 0.25 }, step.mix || {});
      state.steps.push(s);
    }
    if (!state.steps.length && state.effects.length) state.steps.push(newStep(state.effects[0], 'house'));
  }

  function stackText(forEngine) {
    const steps = state.steps.map((s) => {
      const out = Object.assign({}, s);
      out.enabled = forEngine ? s.enabled : (s.enabled ? 1 : 0);
      return out;
    });
    return JSON.stringify(Object.assign({ steps: steps }, state.rest, { doc: state.doc }));
  }

  function requestRender(quality) {
    clearTimeout(state.renderTimer);
    state.renderTimer = setTimeout(() => {
      state.seq += 1;
      post({ type: 'render', seq: state.seq, time: Number($('time').value), quality: quality || $('quality').value,
             stackJson: stackText(true) });
    }, 40);
  }

  // Editing.
  function option(value, label, selected) {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = label;
    o.selected = selected;
    return o;
  }

  function row(label, input, out) {
    const r = document.createElement('div');
    r.className = 'row';
    const l = document.createElement('label');
    l.textContent = label;
    r.append(l, input, out || document.createElement('span'));
    return r;
  }

  function controlInput(step, key, control) {
    const value = step.values[key];
    let input;
    let out = null;
    const changed = (v, quality) => {
      step.values[key] = v;
      if (out) out.value = String(v);
      requestRender(quality);
    };
    if (control.kind === 'slider') {
      input = document.createElement('input');
      input.type = 'range';
      input.min = control.min;
      input.max = control.max;
      input.step = control.step || 'any';
      input.value = value;
      out = document.createElement('output');
      out.value = String(value);
      input.addEventListener('input', () => changed(Number(input.value), 'fast'));
      input.addEventListener('change', () => changed(Number(input.value)));
    } else if (control.kind === 'select') {
      input = document.createElement('select');
      for (const o of control.options || []) input.append(option(o.value, o.label, o.value === value));
      input.addEventListener('change', () => changed(input.value));
    } else if (control.kind === 'checkbox') {
      input = document.createElement('input');
      input.type = 'checkbox';
      input.checked = value === true || value === 1;
      input.addEventListener('change', () => changed(input.checked));
    } else if (control.kind === 'color') {
      input = document.createElement('input');
      input.type = 'color';
      input.value = typeof value === 'string' ? value : '#000000';
      input.addEventListener('input', () => changed(input.value, 'fast'));
      input.addEventListener('change', () => changed(input.value));
    } else {
      input = document.createElement('input');
      input.type = 'text';
      // Lists and objects (moves, motif choices, drawings) are edited as JSON
      // text; text that does not parse leaves the value as it was.
      const shown = value === undefined ? control.value : value;
      const structured = shown !== null && typeof shown === 'object';
      input.value = shown === undefined ? '' : structured ? JSON.stringify(shown) : String(shown);
      input.addEventListener('change', () => {
        if (!structured) {
          changed(input.value);
          return;
        }
        let parsed;
        try {
          parsed = JSON.parse(input.value);
        } catch (e) {
          input.setCustomValidity('Not valid JSON: the value is kept.');
          input.title = 'Not valid JSON: the value is kept.';
          return;
        }
        input.setCustomValidity('');
        input.title = '';
        changed(parsed);
      });
    }
    input.dataset.key = key;
    return row(control.label || key, input, out);
  }

  function showLayers() {
    const list = $('layers');
    list.replaceChildren();
    state.steps.forEach((step, i) => {
      const li = document.createElement('li');
      li.className = i === state.selected ? 'selected' : '';
      const on = document.createElement('input');
      on.type = 'checkbox';
      on.checked = step.enabled;
      on.addEventListener('change', () => { step.enabled = on.checked; requestRender(); });
      const name = document.createElement('span');
      const effect = effectOf(step.id);
      name.textContent = (i + 1) + '. ' + (effect ? effect.name : step.id);
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '\u00d7';
      remove.title = 'Remove layer';
      remove.disabled = state.steps.length <= 1;
      remove.addEventListener('click', (e) => {
        e.stopPropagation();
        state.steps.splice(i, 1);
        state.selected = Math.min(state.selected, state.steps.length - 1);
        showAll();
        requestRender();
      });
      li.append(on, name, remove);
      li.addEventListener('click', () => { state.selected = i; showAll(); });
      list.append(li);
    });
    const limit = state.init && state.init.resolveSingle ? 1 : Math.max(1, (state.init && state.init.resolveLayers) || 4);
    $('addLayer').disabled = state.steps.length >= limit || !state.effects.length;
  }

  function showLayer() {
    const panel = $('layer');
    panel.replaceChildren();
    const step = state.steps[state.selected];
    if (!step) return;
    const effect = effectOf(step.id);
    const fx = document.createElement('select');
    fx.id = 'effect';
    for (const e of state.effects) fx.append(option(e.id, e.name, e.id === step.id));
    fx.addEventListener('change', () => {
      const keep = { uid: step.uid, mix: step.mix, enabled: step.enabled };
      state.steps[state.selected] = Object.assign(newStep(effectOf(fx.value), 'house'), keep);
      if (keep.uid === undefined) delete state.steps[state.selected].uid;
      showAll();
      requestRender();
    });
    const look = document.createElement('select');
    look.id = 'look';
    look.append(option('house', 'Default look', step.look === 'house'));
    for (const l of effect.looks) look.append(option(l.id, l.name, l.id === step.look));
    look.addEventListener('change', () => {
      step.look = look.value;
      step.values = valuesFrom(effect, lookOf(effect, look.value).params);
      showLayer();
      requestRender();
    });
    panel.append(row('Effect', fx), row('Look', look));

    const mix = document.createElement('div');
    const h = document.createElement('h3');
    h.textContent = 'Mix';
    mix.append(h);
    const blend = document.createElement('select');
    for (const b of state.blendModes) blend.append(option(b, b.charAt(0).toUpperCase() + b.slice(1).replace('-', ' '), b === step.mix.blend));
    blend.addEventListener('change', () => { step.mix.blend = blend.value; requestRender(); });
    const appears = document.createElement('select');
    for (const a of state.appears) appears.append(option(a, a.charAt(0).toUpperCase() + a.slice(1), a === step.mix.appears));
    appears.addEventListener('change', () => { step.mix.appears = appears.value; requestRender(); });
    const fraction = (key, label) => {
      const input = document.createElement('input');
      input.type = 'range';
      input.min = 0;
      input.max = 1;
      input.step = 0.01;
      input.value = step.mix[key];
      input.addEventListener('input', () => { step.mix[key] = Number(input.value); requestRender('fast'); });
      input.addEventListener('change', () => { step.mix[key] = Number(input.value); requestRender(); });
      return row(label, input);
    };
    mix.append(row('Blend', blend), fraction('opacity', 'Strength'), row('Appears in', appears),
               fraction('softness', 'Edge softness'));
    panel.append(mix);

    const shown = new Set();
    for (const fold of effect.folds || []) {
      const title = document.createElement('h3');
      title.textContent = fold.title;
      panel.append(title);
      for (const key of fold.keys || []) {
        if (!effect.controls[key] || shown.has(key)) continue;
        shown.add(key);
        panel.append(controlInput(step, key, effect.controls[key]));
      }
    }
    const others = Object.keys(effect.controls).filter((k) => !shown.has(k) && k !== 'enabled');
    if (others.length) {
      const title = document.createElement('h3');
      title.textContent = 'More';
      panel.append(title);
      for (const key of others) panel.append(controlInput(step, key, effect.controls[key]));
    }
  }

  function showAll() { showLayers(); showLayer(); }

  // Calls from the window.
  window.__qvInit = function (p) {
    state.init = p;
    state.effects = Array.isArray(p.effects) ? p.effects : [];
    state.blendModes = p.blendModes || ['normal'];
    state.appears = p.appears || ['all'];
    state.mixDefault = p.mixDefault || {};
    $('host').textContent = p.hostName || '';
    const time = $('time');
    time.min = p.time || 0;
    time.max = (p.time || 0) + (p.clipSpanSeconds || 0);
    time.value = p.time || 0;
    time.disabled = !(p.clipSpanSeconds > 0);
    if (p.sourceDataUrl) $('before').src = p.sourceDataUrl;
    readStack(p.stackJson);
    state.selected = 0;
    showAll();
    $('apply').disabled = false;
    mark('init', 1);
    requestRender();
  };

  // `building`: the preview lacks layers whose effects are still being
  // prepared; the whole one follows with the same seq.
  window.__qvFrame = function (seq, dataUrl, ms, beforeDataUrl, w, h, building) {
    if (seq < state.shownSeq) return;
    state.shownSeq = seq;
    if (dataUrl) {
      $('preview').src = dataUrl;
      state.frames += 1;
      mark('frames', state.frames);
    }
    if (beforeDataUrl) $('before').src = beforeDataUrl;
    const info = dataUrl ? w + ' \u00d7 ' + h + ', ' + Math.round(ms) + ' ms' : 'No preview';
    $('renderInfo').textContent = dataUrl && building ? info + ' \u2014 preparing effects\u2026' : info;
    mark('building', Boolean(dataUrl && building));
    mark('seq', seq);
  };

  window.__qvAudioPicked = function (path, name) {
    state.song = path ? { path: path, name: name } : null;
    $('songName').textContent = name || 'No song';
    $('analyse').disabled = !path;
    $('separate').disabled = !path;
  };

  function drawLanes(lanes) {
    const canvas = $('lanes');
    const g = canvas.getContext('2d');
    const colours = ['#e8a33d', '#d9534f', '#5bc0de', '#8fd175'];
    const rowH = canvas.height / 4;
    g.clearRect(0, 0, canvas.width, canvas.height);
    lanes.forEach((lane, r) => {
      const w = canvas.width / Math.max(lane.length, 1);
      g.fillStyle = colours[r];
      lane.forEach((v, c) => {
        const bar = Math.max(0, Math.min(1, Number(v) || 0)) * (rowH - 2);
        g.fillRect(c * w, (r + 1) * rowH - bar, Math.max(w - 1, 1), bar);
      });
    });
    canvas.hidden = false;
  }

  window.__qvAudioState = function (s) {
    if (!s) return;
    if (s.status === 'analyzing') {
      $('songProgress').hidden = false;
      $('songProgress').value = s.progress || 0;
      $('songState').textContent = 'Analysing ' + Math.round((s.progress || 0) * 100) + '%';
    } else if (s.status === 'ready') {
      $('songProgress').hidden = true;
      $('songState').textContent = s.kicks + ' kicks, ' + s.snares + ' snares, ' + Math.round(s.duration) + ' s' +
        (s.voiceShare >= 0 ? ', voice ' + Math.round(s.voiceShare * 100) + '%' : '');
      if (Array.isArray(s.lanes)) drawLanes(s.lanes);
    } else if (s.status === 'error') {
      $('songProgress').hidden = true;
      $('songState').textContent = s.error || 'Audio analysis failed';
    }
    if (s.voiceStatus === 'running') $('voiceState').textContent = 'Separating voice\u2026';
    else if (s.voiceStatus === 'ready') $('voiceState').textContent = 'Voice ready (' + Math.round(s.voiceShare * 100) + '%)';
    else if (s.voiceStatus === 'error') $('voiceState').textContent = s.error || 'Voice separation unavailable';
  };

  // The page's own controls.
  function wire() {
    $('apply').addEventListener('click', () => { mark('applied', 1); post({ type: 'apply', stackJson: stackText(false) }); });
    $('cancel').addEventListener('click', () => post({ type: 'cancel' }));
    $('studio').addEventListener('click', () => post({ type: 'openUrl', url: 'https://studio.quorvel.com/' }));
    $('addLayer').addEventListener('click', () => {
      state.steps.push(newStep(state.effects[0], 'house'));
      state.selected = state.steps.length - 1;
      showAll();
      requestRender();
    });
    $('showBefore').addEventListener('change', () => {
      $('before').hidden = !$('showBefore').checked;
      $('preview').hidden = $('showBefore').checked;
    });
    $('time').addEventListener('input', () => requestRender('fast'));
    $('time').addEventListener('change', () => requestRender());
    $('quality').addEventListener('change', () => requestRender());
    $('moveLength').addEventListener('input', () => { $('moveLengthOut').value = $('moveLength').value + ' ms'; });
    $('pickSong').addEventListener('click', () => post({ type: 'pickAudio' }));
    $('analyse').addEventListener('click', () => {
      if (state.song) post({ type: 'analyzeAudio', path: state.song.path, moveLengthMs: Number($('moveLength').value) });
    });
    $('separate').addEventListener('click', () => {
      if (state.song) post({ type: 'separateVoice', path: state.song.path });
    });
    window.addEventListener('error', () => post({ type: 'failed', code: 'PAGE_SCRIPT' }));
  }

  wire();
  post({ type: 'ready' });
})();
