// Stand-in page until the real front end is built: shows that the bridge works.
const root = document.getElementById('root');

function section(title) {
  const s = document.createElement('section');
  const h = document.createElement('h2');
  h.textContent = title;
  const pre = document.createElement('pre');
  pre.textContent = 'loading…';
  s.append(h, pre);
  root.append(s);
  return pre;
}

const h1 = document.createElement('h1');
h1.textContent = 'Zerlap Orvan';
const note = document.createElement('p');
note.className = 'note';
note.textContent = 'The front end is not built; this page checks the bridge to the program.';
root.append(h1, note);

const bridge = window.__ZORQ__;
if (!bridge) {
  section('Bridge').textContent = 'not available';
} else {
  const show = (pre, promise) =>
    promise.then(
      (v) => { pre.textContent = JSON.stringify(v, null, 2); },
      (e) => { pre.className = 'error'; pre.textContent = JSON.stringify(e, null, 2); });
  show(section('app.prefs'), bridge.invoke('query', { name: 'app.prefs' }));
  show(section('app.capabilities'), bridge.invoke('query', { name: 'app.capabilities' }));
  const tasks = section('Tasks');
  show(tasks, bridge.invoke('tasks_list', {}));
  bridge.listen('task', (t) => { tasks.textContent = JSON.stringify(t, null, 2); });
  bridge.invoke('app_ready', {});
}
