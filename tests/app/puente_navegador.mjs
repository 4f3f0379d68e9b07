// The bridge in a real browser: headless Chromium (the front end's playwright-core) opens the page the bridge
// serves and calls the bridge from it as the page does: commands, an engine job's events in order, a wrong token,
// a scripted picker answer in the log, a --motor engine answering contract 2, and the page's storage kept when the
// bridge starts again on the same --puerto.
//
// Usage: node puente_navegador.mjs BUILD_DIR SOURCE_DIR
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, symlinkSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const [construccion, fuente] = process.argv.slice(2);
const requerir = createRequire(join(fuente, 'app/front/package.json'));
const { chromium } = requerir('playwright-core');

const carpeta = mkdtempSync(join(tmpdir(), 'corvelle-puente-'));
const base = join(carpeta, 'base');
mkdirSync(join(base, 'bin'), { recursive: true });
symlinkSync(join(construccion, 'tests/motor_falso'), join(base, 'bin/vion'));
const version = join(carpeta, 'version.txt');
writeFileSync(version, '{"v": 1, "tipo": "resultado", "motor": "falso", "contrato": 2}\n');

function puertoLibre() {
  return new Promise((bien) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => bien(p));
    });
  });
}

// Starts the bridge (without a display: a picker is never a window nobody closes) and answers its first line and
// the process.
function abrirPuente(args, entorno = {}) {
  const proceso = spawn(join(construccion, 'corvelle'), ['--sin-ventana', ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '', ...entorno },
  });
  return new Promise((bien, mal) => {
    let texto = '';
    proceso.stdout.on('data', (d) => {
      texto += d;
      const fin = texto.indexOf('\n');
      if (fin >= 0) bien({ proceso, linea: JSON.parse(texto.slice(0, fin)) });
    });
    proceso.on('exit', (c) => mal(new Error(`el puente terminó con ${c}`)));
  });
}

// The bridge's exit code. A bridge told to quit may be gone before the call's answer is read here, and 'exit' is not
// emitted again for a listener added late: then the code it left is the answer.
function terminado(proceso) {
  if (proceso.exitCode !== null || proceso.signalCode !== null) return Promise.resolve(proceso.exitCode);
  return new Promise((bien) => proceso.on('exit', (c) => bien(c)));
}

const puerto = await puertoLibre();
// The browser's profile and temporary files in a folder short enough for its singleton socket (a Unix socket's
// address holds 107 bytes): the test folder of a tree at a long path is not.
const largo = (base) => Buffer.byteLength(join(base, 'corvelle-puente-XXXXXX', 'tmp', 'org.chromium.Chromium.XXXXXX', 'SingletonSocket'));
const corta = mkdtempSync(join(largo(tmpdir()) <= 107 ? tmpdir() : '/tmp', 'corvelle-puente-'));
mkdirSync(join(corta, 'tmp'));
const navegador = await chromium.launchPersistentContext(join(corta, 'perfil'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox'],
  env: { ...process.env, TMPDIR: join(corta, 'tmp') },
});
let proceso, linea;
try {
  ({ proceso, linea } = await abrirPuente(['--puerto', String(puerto), '--motor', base]));
  const token = linea.pagina.split('#')[1];
  assert.match(token, /^[0-9a-f]{32}$/);
  const pagina = navegador.pages()[0] ?? (await navegador.newPage());
  await pagina.goto(linea.pagina);

  // Calls the bridge from the page; the answer as the page receives it.
  const llamar = (ruta, args, t = token) =>
    pagina.evaluate(
      async ([ruta, args, t]) => {
        const r = await fetch(`/${t}/__puente/${ruta}`, { method: 'POST', body: JSON.stringify(args) });
        return r.status === 200 ? r.json() : r.status;
      },
      [ruta, args, t],
    );
  const registro = () =>
    pagina.evaluate(async (t) => (await fetch(`/${t}/__prueba/registro`)).json(), token);

  // The --motor engine answers the version query with contract 2.
  const r = await llamar('motor_consultar', { args: ['bytes', version] });
  assert.equal(r.ok[0].contrato, 2);

  // A wrong token is refused and runs nothing (the page's own start-up runs engine queries of its own).
  const otro = (token[0] === '0' ? '1' : '0') + token.slice(1);
  assert.equal(await llamar('motor_consultar', { args: ['entorno'] }, otro), 404);
  assert.ok(!(await registro()).some((e) => e.tipo === 'motor' && e.args[0] === 'entorno'));
  assert.ok((await registro()).some((e) => e.tipo === 'motor' && e.args[0] === 'bytes'));

  // An H.264 clip from the media server plays and seeks in the page's video element (ranges on one connection).
  const clip = join(carpeta, 'clip de prueba.mp4');
  const ff = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=d=4:size=320x180:rate=25',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-threads', '1', '-movflags', '+faststart', clip]);
  assert.equal(ff.status, 0, String(ff.stderr));
  const visto = await pagina.evaluate(async (u) => {
    const v = document.createElement('video');
    v.muted = true;
    document.body.appendChild(v);
    const suceso = (n) => new Promise((bien, mal) => {
      v.addEventListener(n, bien, { once: true });
      v.addEventListener('error', () => mal(new Error('video: ' + (v.error && v.error.message))), { once: true });
    });
    v.src = u;
    await suceso('loadedmetadata');
    const duracion = v.duration;
    await v.play();
    v.currentTime = 3;
    await suceso('seeked');
    const r = [Math.round(duracion), v.currentTime >= 2.9, v.readyState >= 2];
    v.remove();
    return r;
  }, linea.medios + '/' + encodeURIComponent(clip));
  assert.deepEqual(visto, [4, true, true]);

  // A job's events, in order, on the page's event stream.
  await pagina.evaluate((t) => {
    window.recibidos = [];
    const fuente = new EventSource(`/${t}/__puente/eventos`);
    window.abierto = new Promise((bien) => (fuente.onopen = bien));
    fuente.onmessage = (m) => window.recibidos.push(JSON.parse(m.data));
  }, token);
  await pagina.evaluate(() => window.abierto);
  assert.deepEqual(await llamar('motor_iniciar', { id: 't1', args: ['pausable', '0'] }), { ok: null });
  await pagina.waitForFunction(() => window.recibidos.length >= 1);
  assert.deepEqual(await llamar('motor_control', { id: 't1', orden: 'pausar' }), { ok: null });
  await pagina.waitForFunction(() => window.recibidos.length >= 2);
  assert.deepEqual(
    await pagina.evaluate(() => window.recibidos),
    [
      { evento: 'motor:t1', carga: { v: 1, tipo: 'inicio' } },
      { evento: 'motor:t1', carga: { v: 1, tipo: 'fin', estado: 'pausado' } },
    ],
  );

  // A scripted picker answer reaches the page and the call is in the log.
  await pagina.evaluate(
    (t) => fetch(`/${t}/__prueba/guion`, { method: 'POST', body: JSON.stringify({ 'dialogo/abrir': ['/media/tarjeta'] }) }),
    token,
  );
  assert.deepEqual(await llamar('shell/dialogo/abrir', { carpeta: true }), { ok: '/media/tarjeta' });
  assert.ok((await registro()).some((e) => e.tipo === 'facilidad' && e.nombre === 'dialogo/abrir' && e.args.carpeta === true));

  // The page's storage outlives the bridge on a fixed port.
  await pagina.evaluate(() => localStorage.setItem('vion.prueba', '"guardado"'));
  assert.deepEqual(await llamar('salir', {}), { ok: null });
  assert.equal(await terminado(proceso), 0);
  ({ proceso, linea } = await abrirPuente(['--puerto', String(puerto), '--motor', base]));
  // The new address differs from the open one in its fragment alone (the token): the page starts again under it.
  await pagina.evaluate(() => (window.marca = 1));
  await Promise.all([pagina.waitForEvent('load'), pagina.goto(linea.pagina)]);
  assert.equal(await pagina.evaluate(() => window.marca), undefined);
  assert.equal(await pagina.evaluate(() => localStorage.getItem('vion.prueba')), '"guardado"');
  proceso.kill('SIGTERM');
  assert.equal(await terminado(proceso), 128 + 15);

  // Without --puerto the bridge takes the user's own port again, so the page keeps what it stored (the language,
  // the recent projects, the projects folder).
  const propio = { HOME: carpeta, XDG_DATA_HOME: join(carpeta, 'propio'), XDG_CONFIG_HOME: join(carpeta, 'propio-config') };
  ({ proceso, linea } = await abrirPuente([], propio));
  const primera = linea;
  const contexto = navegador;
  const vista = await contexto.newPage();
  await vista.goto(primera.pagina);
  await vista.getByText('Elige tu idioma').waitFor();
  await vista.getByRole('button', { name: /English/ }).click();
  await vista.getByRole('button', { name: 'Home' }).waitFor();
  // A second tab on the same bridge, its event stream open.
  const otra = await contexto.newPage();
  await otra.goto(primera.pagina);
  await otra.getByRole('button', { name: 'Home' }).waitFor();
  await otra.locator('html[data-eventos="abiertos"]').waitFor({ state: 'attached' });
  assert.deepEqual(
    await vista.evaluate(async (t) => (await fetch(`/${t}/__puente/salir`, { method: 'POST', body: '{}' })).json(), primera.pagina.split('#')[1]),
    { ok: null },
  );
  assert.equal(await terminado(proceso), 0);
  // Quit in one tab: every page says at once that Corvelle was closed, and what to do, not that the connection
  // was lost.
  for (const p of [vista, otra]) {
    await p.getByRole('alert').filter({ hasText: 'Corvelle was closed.' }).waitFor();
    assert.equal(await p.getByText('The connection to Corvelle was lost', { exact: false }).count(), 0);
  }
  await otra.close();
  ({ proceso, linea } = await abrirPuente([], propio));
  assert.equal(linea.origen, primera.origen);
  await Promise.all([vista.waitForEvent('load'), vista.goto(linea.pagina)]);
  await vista.getByRole('button', { name: 'Home' }).waitFor();
  assert.equal(await vista.getByRole('alert').count(), 0);

  // A picker the bridge has no display for: the page asks for the folder's path in its place; Escape answers nothing.
  await vista.getByRole('button', { name: 'New project' }).first().click();
  await vista.getByRole('button', { name: 'Choose folders…' }).first().click();
  const ruta = vista.locator('.dialogo-ruta');
  await ruta.waitFor();
  await vista.keyboard.press('Escape');
  await ruta.waitFor({ state: 'detached' });
  // A drop in a browser brings no paths: said too, and the browser does not open the file in place of the page.
  const abierta = await vista.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'clip.mp4'));
    return window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, cancelable: true, bubbles: true }));
  });
  assert.equal(abierta, false);
  await vista.getByRole('alert').filter({ hasText: 'The browser does not give the paths' }).waitFor();

  // A page under a token of another run is refused: one notice, no silent screen.
  const ajena = await contexto.newPage();
  await ajena.goto(`${linea.origen}/index.html#${'0'.repeat(32)}`);
  await ajena.getByRole('alert').filter({ hasText: /Se perdió la conexión con Corvelle|The connection to Corvelle was lost/ }).waitFor();
  assert.equal(await ajena.getByRole('alert').count(), 1);
  proceso.kill('SIGTERM');
  assert.equal(await terminado(proceso), 128 + 15);
  console.log('puente en el navegador: bien');
} finally {
  if (proceso && proceso.exitCode === null && proceso.signalCode === null) proceso.kill('SIGKILL');
  await navegador.close();
  rmSync(carpeta, { recursive: true, force: true });
  rmSync(corta, { recursive: true, force: true });
}
