// The window under a virtual display, driven by WebKitWebDriver through the program's test switch: a command and
// its answer on the message handler, message boxes of the asked kind, a popup at the page's position, the folder
// chooser driven from the keyboard, the launcher badge's signal, the window's icons (the build's drawn ones), a real
// engine job's events in order, the page's storage kept across a restart of the program, and SIGTERM ending it
// with the chooser open.
//
// Usage: dbus-run-session -- xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' node ventana_webdriver.mjs BUILD_DIR
// (the X server must outlive each program's last connection: the test starts the program again)
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const [construccion] = process.argv.slice(2);
const carpeta = mkdtempSync(join(tmpdir(), 'corvelle-ventana-'));

function puertoLibre() {
  return new Promise((bien) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => bien(p));
    });
  });
}

const esperar = (ms) => new Promise((bien) => setTimeout(bien, ms));
const puerto = await puertoLibre();
// The window keeps its page's data under the local data folder: a folder of this test. GTK's own buttons are in
// English, whatever the machine's language: the folder chooser's Open is reached by its mnemonic.
const entorno = { ...process.env, LANGUAGE: 'en', XDG_DATA_HOME: join(carpeta, 'datos'), XDG_CONFIG_HOME: join(carpeta, 'config') };
const conductor = spawn('WebKitWebDriver', [`--port=${puerto}`], { stdio: 'inherit', env: entorno });
const url = `http://127.0.0.1:${puerto}`;

async function wd(metodo, ruta, cuerpo) {
  const r = await fetch(url + ruta, {
    method: metodo,
    headers: { 'Content-Type': 'application/json' },
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
  });
  const j = await r.json();
  if (!r.ok) throw new Error(`${metodo} ${ruta}: ${JSON.stringify(j)}`);
  return j.value;
}

// A new session's window is on the app's page once its address is the app's; a loaded machine can take long to get
// there, and a page still on about:blank would read another origin's storage.
async function enLaApp(id) {
  for (let i = 0; i < 1200; ++i) {
    if (String(await wd('GET', `/session/${id}/url`)).startsWith('corvelle://app/')) return;
    await esperar(100);
  }
  assert.fail('the window never reached the app page');
}

async function sesion() {
  for (let i = 0; ; ++i) {
    try {
      const v = await wd('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: join(construccion, 'corvelle'), args: ['--automatizado'] },
          },
        },
      });
      return v.sessionId;
    } catch (e) {
      if (i > 50) throw e;
      await esperar(200);
    }
  }
}

// Runs `cuerpo` in the page, asynchronously: its last argument is the callback of the answer.
const guion = (id, cuerpo, args = []) => wd('POST', `/session/${id}/execute/async`, { script: cuerpo, args });

// A call on the window's message handler, answered {"ok"} or {"error"}.
const llamar = (id, mensaje) =>
  guion(id, 'const [m, listo] = arguments; window.webkit.messageHandlers.corvelle.postMessage(m).then(listo, (e) => listo(String(e)));', [mensaje]);

try {
  let id = await sesion();
  // The page is the program's own, from corvelle://app/.
  await enLaApp(id);
  assert.equal(await wd('GET', `/session/${id}/url`), 'corvelle://app/index.html');

  const base = await llamar(id, { comando: 'videos_base', args: {} });
  assert.match(base.ok, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}$/);
  // A waveform fetched from corvelle://app passes CORS: the media server names the page's origin.
  const onda = join(carpeta, 'onda.u8');
  writeFileSync(onda, Buffer.alloc(300, 7));
  const traido = await guion(
    id,
    'const [u, listo] = arguments; fetch(u).then(async (r) => listo([r.status, r.headers.get("content-type"), (await r.arrayBuffer()).byteLength]), (e) => listo(String(e)));',
    [base.ok + '/' + encodeURIComponent(onda)],
  );
  assert.deepEqual(traido, [200, 'application/octet-stream', 300]);
  assert.deepEqual(await llamar(id, { comando: 'nada', args: {} }), { error: 'comando desconocido: nada' });
  assert.deepEqual(await llamar(id, { shell: 'actualizador/buscar', args: {} }), {
    error: 'canal: esta versión de Corvelle no tiene canal de actualizaciones',
    en: 'canal: this build of Corvelle has no update channel',
  });

  // The window's icons are the application's own, at the sizes the install lays out (GDK leaves the 256 px one
  // out of the X property, which has a size limit).
  const iconos = execFileSync('xprop', ['-name', 'Corvelle', '_NET_WM_ICON'], { encoding: 'utf8' });
  assert.deepEqual([...iconos.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`).slice(0, 2), ['32x32', '128x128']);

  // The shell's own widgets, as the window's test switch reports them.
  const estado = () => llamar(id, { prueba: 'estado' }).then((r) => r.ok);
  const hasta = async (que) => {
    for (let i = 0; i < 300; ++i) {
      const e = await estado();
      if (que(e)) return e;
      await esperar(100);
    }
    throw new Error('la ventana no llegó al estado esperado: ' + JSON.stringify(await estado()));
  };
  // A message box of the kind the page asks for; its answer comes once it is closed.
  await guion(id, 'window.mensaje = window.webkit.messageHandlers.corvelle.postMessage(arguments[0]); arguments[1](true);', [
    { shell: 'dialogo/mensaje', args: { titulo: 'No se pudo exportar', texto: 'El disco está lleno.', tipo: 'error' } },
  ]);
  assert.deepEqual((await hasta((e) => e.dialogo)).dialogo, { tipo: 'error', titulo: 'No se pudo exportar' });
  await llamar(id, { prueba: 'responder' });
  assert.deepEqual(await guion(id, 'window.mensaje.then(arguments[0]);'), { ok: null });
  await guion(id, 'window.mensaje = window.webkit.messageHandlers.corvelle.postMessage(arguments[0]); arguments[1](true);', [
    { shell: 'dialogo/mensaje', args: { titulo: 'Aviso', texto: 'Queda poco espacio.', tipo: 'advertencia' } },
  ]);
  assert.equal((await hasta((e) => e.dialogo)).dialogo.tipo, 'advertencia');
  await llamar(id, { prueba: 'responder' });
  await guion(id, 'window.mensaje.then(arguments[0]);');

  // A popup opens at the x/y the page gives, from the web view's corner.
  assert.deepEqual(
    await llamar(id, { shell: 'menu/emergente', args: { items: [{ id: 'uno', texto: 'Uno' }, { id: 'dos', texto: 'Dos' }], x: 120, y: 64 } }),
    { ok: null },
  );
  const abierto = await hasta((e) => e.menu);
  assert.deepEqual(abierto.menu, { x: abierto.vista.x + 120, y: abierto.vista.y + 64 });
  await llamar(id, { prueba: 'responder' });
  await hasta((e) => !e.menu);

  // A project opened through the folder chooser from the keyboard, again and again: Ctrl+L, the typed path, then
  // Open (Return, or the button's mnemonic). Each answer is the typed folder and the window lives on.
  for (let vuelta = 0; vuelta < 4; ++vuelta) {
    const elegida = join(carpeta, `Boda ${vuelta}`, `proyecto-${vuelta}`);
    mkdirSync(elegida, { recursive: true });
    await guion(id, 'window.eleccion = window.webkit.messageHandlers.corvelle.postMessage(arguments[0]); arguments[1](true);', [
      { shell: 'dialogo/abrir', args: { titulo: "Choose the project's folder", carpeta: true, multiple: true, ruta: carpeta } },
    ]);
    // Ctrl+A: typed again, the path replaces what the first try left in the field.
    const teclas = '^l^a' + elegida + (vuelta % 2 ? '~o' : '\n');
    const tecleo = await new Promise((bien) =>
      spawn(join(construccion, 'tests/teclear_ventana'), ['90', "Choose the project's folder", teclas], { stdio: 'inherit' }).on('exit', bien),
    );
    assert.equal(tecleo, 0, `vuelta ${vuelta}`);
    assert.deepEqual(await guion(id, 'window.eleccion.then(arguments[0], (e) => arguments[0](String(e)));'), { ok: [elegida] });
  }
  assert.equal((await estado()).dialogo, null);

  // The launcher badge goes out as the launcher-entry signal of the application's desktop file on the session bus.
  if (process.env.DBUS_SESSION_BUS_ADDRESS) {
    const monitor = spawn('dbus-monitor', ["type='signal',interface='com.canonical.Unity.LauncherEntry'"], { stdio: ['ignore', 'pipe', 'inherit'] });
    let visto = '';
    monitor.stdout.on('data', (d) => (visto += d));
    try {
      for (let i = 0; i < 100 && !visto.includes('NameAcquired'); ++i) await esperar(50);
      for (let i = 0; i < 100 && !visto.includes('int64 3'); ++i) {
        assert.deepEqual(await llamar(id, { shell: 'ventana/insignia', args: { cuenta: 3 } }), { ok: null });
        await llamar(id, { shell: 'ventana/insignia', args: { cuenta: 0 } });
        await esperar(100);
      }
      assert.match(visto, /member=Update[\s\S]*string "application:\/\/app\.corvelle\.linux\.desktop"[\s\S]*"count"\s*variant\s*int64 3/);
      assert.match(visto, /"count-visible"\s*variant\s*boolean true/);
    } finally {
      monitor.kill();
    }
  }

  // A real engine job (build/motor beside the program): its events arrive in order, its own end last.
  await guion(id, 'window.ev = []; window.__corvelle_evento = function (n, c) { window.ev.push([n, c]); }; arguments[0](true);');
  assert.deepEqual(await llamar(id, { comando: 'motor_iniciar', args: { id: 't1', args: ['_espera', '--pasos', '3'] } }), { ok: null });
  let ev = [];
  for (let i = 0; i < 300; ++i) {
    ev = await guion(id, 'arguments[0](window.ev || []);');
    if (ev.some(([, c]) => c.tipo === 'fin')) break;
    await esperar(100);
  }
  const tipos = ev.filter(([n]) => n === 'motor:t1').map(([, c]) => c.tipo);
  assert.equal(tipos[0], 'inicio');
  assert.equal(tipos.at(-1), 'fin');
  assert.equal(ev.find(([, c]) => c.tipo === 'fin')[1].estado, 'ok');

  // Closing the window while a job runs keeps it (minimised); once the job has ended, a close ends the program.
  const cerrar = (segundos, titulo = 'Corvelle') =>
    new Promise((bien) =>
      spawn(join(construccion, 'tests/cerrar_ventana'), [titulo, String(segundos)], { stdio: 'inherit' }).on('exit', bien),
    );
  assert.deepEqual(await llamar(id, { comando: 'motor_iniciar', args: { id: 't2', args: ['_espera', '--pasos', '600'] } }), { ok: null });
  assert.equal(await cerrar(1), 1);
  assert.equal(await cerrar(1), 1);
  assert.match(await wd('GET', `/session/${id}/url`), /^corvelle:/);
  assert.deepEqual(await llamar(id, { comando: 'motor_control', args: { id: 't2', orden: 'pausar' } }), { ok: null });
  for (let i = 0; i < 300; ++i) {
    ev = await guion(id, 'arguments[0](window.ev || []);');
    if (ev.some(([n, c]) => n === 'motor:t2' && c.tipo === 'fin')) break;
    await esperar(100);
  }
  assert.equal(ev.find(([n, c]) => n === 'motor:t2' && c.tipo === 'fin')[1].estado, 'pausado');
  // The job has left the table once its reader is done: the close, asked again each second, then goes through.
  assert.equal(await cerrar(90), 0);
  await wd('DELETE', `/session/${id}`).catch(() => {});
  id = await sesion();
  await enLaApp(id);

  // The page's storage survives the program's end and a new start.
  const guardado = await guion(id, 'try { localStorage.setItem("vion.prueba", "\\"guardado\\""); arguments[0]("ok"); } catch (e) { arguments[0](String(e) + " " + location.origin); }');
  assert.equal(guardado, 'ok');
  // The program ends on `salir` (its answer may not reach the driver before it does).
  await llamar(id, { comando: 'salir', args: {} }).catch(() => {});
  await wd('DELETE', `/session/${id}`).catch(() => {});
  id = await sesion();
  await enLaApp(id);
  assert.equal(await guion(id, 'arguments[0](localStorage.getItem("vion.prueba"));'), '"guardado"');

  // SIGTERM ends the program with the folder chooser open, as it does without it: the chooser's loop is closed.
  await guion(id, 'window.webkit.messageHandlers.corvelle.postMessage(arguments[0]); arguments[1](true);', [
    { shell: 'dialogo/abrir', args: { titulo: 'Elige la carpeta y cierra', carpeta: true, ruta: carpeta } },
  ]);
  let pid = 0;
  for (let i = 0; i < 300 && !pid; ++i) {
    try {
      const linea = execFileSync('xprop', ['-name', 'Elige la carpeta y cierra', '_NET_WM_PID'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      pid = Number(/= (\d+)/.exec(linea)?.[1] ?? 0);
    } catch {
      await esperar(100);
    }
  }
  assert.ok(pid > 0, 'the chooser never showed');
  process.kill(pid, 'SIGTERM');
  // Ended is gone, or a zombie its driver has not reaped yet.
  const vivo = () => {
    try {
      return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
    } catch {
      return false;
    }
  };
  for (let i = 0; i < 100 && vivo(); ++i) await esperar(100);
  assert.equal(vivo(), false, 'SIGTERM did not end the window with its chooser open');
  await wd('DELETE', `/session/${id}`).catch(() => {});

  // The bridge where a display exists opens the same native picker as the window; its answer comes once it closes.
  const puente = spawn(join(construccion, 'corvelle'), ['--sin-ventana', '--puerto', '0'], { stdio: ['ignore', 'pipe', 'inherit'], env: entorno });
  try {
    const linea = await new Promise((bien, mal) => {
      let texto = '';
      puente.stdout.on('data', (d) => {
        texto += d;
        if (texto.includes('\n')) bien(JSON.parse(texto.slice(0, texto.indexOf('\n'))));
      });
      puente.on('exit', (c) => mal(new Error(`el puente terminó con ${c}`)));
    });
    const token = linea.pagina.split('#')[1];
    const eleccion = fetch(`${linea.origen}/${token}/__puente/shell/dialogo/abrir`, {
      method: 'POST',
      body: JSON.stringify({ titulo: 'Elige las carpetas de prueba', carpeta: true, multiple: true }),
    }).then((r) => r.json());
    assert.equal(await cerrar(90, 'Elige las carpetas de prueba'), 0);
    assert.deepEqual(await eleccion, { ok: null });
    // Asked for no folder, the picker still opens where a typed path works (it opened on Recent, where Ctrl+L, a
    // path and Return did nothing).
    const tecleada = join(carpeta, 'Sin carpeta pedida');
    mkdirSync(tecleada, { recursive: true });
    const sinRuta = fetch(`${linea.origen}/${token}/__puente/shell/dialogo/abrir`, {
      method: 'POST',
      body: JSON.stringify({ titulo: 'Elige una carpeta sin ruta', carpeta: true, multiple: true }),
    }).then((r) => r.json());
    const tecleo = await new Promise((bien) =>
      spawn(join(construccion, 'tests/teclear_ventana'), ['90', 'Elige una carpeta sin ruta', '^l^a' + tecleada + '\n'], { stdio: 'inherit' }).on('exit', bien),
    );
    assert.equal(tecleo, 0);
    assert.deepEqual(await sinRuta, { ok: [tecleada] });
  } finally {
    puente.kill('SIGTERM');
  }
  console.log('ventana: bien');
} finally {
  conductor.kill();
  rmSync(carpeta, { recursive: true, force: true });
}
