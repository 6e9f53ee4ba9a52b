// What the page costs against the native program: CPU seconds over the same 45 s of the show
// from 5 s on (every scene: the stills the page sleeps through, and the later scenes it draws at
// every refresh, where it costs the most against the native program), the native program in a
// 640 x 400 window (in the test environment's display and sound server), then the page in
// headless chromium in a 640 x 400 view. Prints the ratio of the page's renderer (the page, the
// program's workers and the music worklet) to the native program, of every chromium process to
// it, and of every chromium process to it with its X and sound servers, and the page's CPU by
// thread. The two take turns ROUNDS times (3 unless given) and the medians of the rounds' ratios
// are the result: on a machine with other work the CPU one program takes over a stretch of the
// show swings by a third from run to run. A measurement, not a test: it always passes.
//
//   node cpu_ratio.mjs SITE_DIR NATIVE_PROGRAM SHOW_DIR [ROUNDS]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { browser, serve } from './support.mjs';

const [site, native, showDir, roundsArg = '3'] = process.argv.slice(2);
const rounds = Math.max(1, Number(roundsArg) || 1);
if (!showDir) {
    console.error('usage: node cpu_ratio.mjs SITE_DIR NATIVE_PROGRAM SHOW_DIR [ROUNDS]');
    process.exit(2);
}
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const settle_s = 5, measure_s = 45;
const ticks = 100; // USER_HZ: the unit of /proc's CPU times on Linux
const sleep = (s) => new Promise((r) => setTimeout(r, s * 1000));

// User and system CPU seconds of a process, all its threads.
function cpuSeconds(pid) {
    try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return (Number(f[11]) + Number(f[12])) / ticks;
    } catch {
        return 0;
    }
}

// CPU seconds of each thread of the processes, by process type and thread name.
function threadSeconds(procs) {
    const out = new Map();
    for (const p of procs) {
        const type = /--type=([a-z-]+)/.exec(p.cmd)?.[1] ?? 'browser';
        let tasks = [];
        try { tasks = fs.readdirSync(`/proc/${p.pid}/task`); } catch {}
        for (const t of tasks) {
            let name = '';
            try { name = fs.readFileSync(`/proc/${p.pid}/task/${t}/comm`, 'utf8').trim(); } catch {}
            const key = `${type} ${name.replace(/[0-9]+$/, '')}`;
            out.set(key, (out.get(key) ?? 0) + cpuSeconds(`${p.pid}/task/${t}`));
        }
    }
    return out;
}

// The processes below pid, with their command lines.
function descendants(pid) {
    const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
    const parent = new Map();
    for (const d of all) {
        try {
            const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
            parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
        } catch {}
    }
    const out = [];
    const walk = (p) => {
        for (const [c, pp] of parent) if (pp === p) { out.push(c); walk(c); }
    };
    walk(pid);
    return out.map((p) => {
        let cmd = '';
        try { cmd = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8'); } catch {}
        return { pid: p, cmd };
    });
}

// The native program: its own process, and apart from it the environment's X and sound servers
// (what chromium's display compositor and audio service do for the page, they do for it).
async function nativeCpu() {
    const pidFile = path.join(fs.mkdtempSync('/tmp/mm-cpu-'), 'pid');
    const env = { ...process.env, MULTIMEEDIO_WINDOW: '640x400', MM_SCREEN: '1024x768' };
    const child = spawn(path.join(root, 'scripts/with-test-env'),
        ['sh', '-c', `echo $$ > ${pidFile}; exec "$0"`, path.resolve(native)],
        { cwd: showDir, env, stdio: ['ignore', 'ignore', 'inherit'] });
    const ended = new Promise((r) => child.on('exit', r));
    while (!fs.existsSync(pidFile) || !fs.readFileSync(pidFile, 'utf8').trim()) await sleep(0.1);
    const pid = Number(fs.readFileSync(pidFile, 'utf8'));
    await sleep(settle_s);
    const servers = descendants(child.pid).filter((p) => /^(Xvfb|pulseaudio|pipewire|wireplumber)/
        .test(path.basename(p.cmd.split('\0')[0])));
    const sum = (ps) => ps.reduce((n, p) => n + cpuSeconds(p.pid), 0);
    const before = [cpuSeconds(pid), sum(servers)];
    await sleep(measure_s);
    const used = [cpuSeconds(pid) - before[0], sum(servers) - before[1]];
    process.kill(pid, 'SIGTERM');
    await ended;
    return used;
}

async function pageCpu() {
    const server = await serve({ '/page/': site });
    const chromium = await browser();
    const page = await chromium.newPage();
    await page.setViewport({ width: 640, height: 400 });
    await page.goto(`${server.url}page/index.html`);
    await page.waitForFunction(() => /click to start/.test(document.getElementById('status').textContent),
        { timeout: 30000 });
    await page.mouse.click(320, 200);
    await sleep(settle_s);
    const procs = descendants(chromium.process().pid);
    const renderers = procs.filter((p) => p.cmd.includes('--type=renderer'));
    const sum = (ps) => ps.reduce((n, p) => n + cpuSeconds(p.pid), 0);
    const all = [{ pid: chromium.process().pid }, ...procs];
    const before = [sum(renderers), sum(all)];
    const threadsBefore = threadSeconds(all);
    await sleep(measure_s);
    const used = [sum(renderers) - before[0], sum(all) - before[1]];
    const threads = [...threadSeconds(all)].map(([k, s]) => [k, s - (threadsBefore.get(k) ?? 0)])
        .filter(([, s]) => s >= 0.05).sort((a, b) => b[1] - a[1]);
    console.log(`  the page by thread: ${threads.map(([k, s]) => `${k} ${s.toFixed(2)}`).join(', ')}`);
    await chromium.close();
    await server.close();
    return used;
}

const median = (xs) => {
    const v = [...xs].sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const ratios = { renderer: [], everything: [], withServers: [] };
for (let round = 1; round <= rounds; round++) {
    const [nativeUsed, serversUsed] = await nativeCpu();
    const [renderer, everything] = await pageCpu();
    ratios.renderer.push(renderer / nativeUsed);
    ratios.everything.push(everything / nativeUsed);
    ratios.withServers.push(everything / (nativeUsed + serversUsed));
    console.log(`round ${round}/${rounds}, CPU over ${measure_s} s of the show: native program ` +
        `${nativeUsed.toFixed(2)} s (its X and sound servers ${serversUsed.toFixed(2)} s more), ` +
        `the page's renderer ${renderer.toFixed(2)} s, all of chromium ${everything.toFixed(2)} s; ` +
        `ratios ${ratios.renderer.at(-1).toFixed(2)}, ${ratios.everything.at(-1).toFixed(2)}, ` +
        `${ratios.withServers.at(-1).toFixed(2)}`);
}
const range = (xs) => `${Math.min(...xs).toFixed(2)}–${Math.max(...xs).toFixed(2)}`;
console.log(`ratio page / native, median of ${rounds} (range): renderer ` +
    `${median(ratios.renderer).toFixed(2)} (${range(ratios.renderer)}), all of chromium ` +
    `${median(ratios.everything).toFixed(2)} (${range(ratios.everything)}), all of chromium to the ` +
    `native program with its servers ${median(ratios.withServers).toFixed(2)} ` +
    `(${range(ratios.withServers)})`);
