// What the page's tests share: a static server of their own (with or without the isolation
// headers), Debian's chromium under puppeteer-core, and the render's outputs read back.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const types = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.wasm': 'application/wasm',
};

// Serves the folders of `mounts` ({'/audio/': dir, ...}) on 127.0.0.1 at a port of its own;
// `posts` receives the bodies POSTed to /upload/NAME. Resolves to {url, close, posts}.
export function serve(mounts, { isolated = true } = {}) {
    const posts = new Map();
    const server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://x');
        const headers = isolated
            ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' }
            : {};
        if (req.method === 'POST' && url.pathname.startsWith('/upload/')) {
            const chunks = [];
            req.on('data', (c) => chunks.push(c));
            req.on('end', () => {
                posts.set(url.pathname.slice(8), Buffer.concat(chunks));
                res.writeHead(204, headers).end();
            });
            return;
        }
        if (url.pathname === '/favicon.ico') {
            res.writeHead(204, headers).end();
            return;
        }
        if (url.pathname === '/') {
            res.writeHead(200, { ...headers, 'Content-Type': 'text/html' });
            res.end('<!doctype html><meta charset="utf-8"><title>test</title>');
            return;
        }
        for (const [prefix, dir] of Object.entries(mounts)) {
            if (!url.pathname.startsWith(prefix)) continue;
            const file = path.join(path.resolve(dir), decodeURIComponent(url.pathname.slice(prefix.length)));
            if (!file.startsWith(path.resolve(dir) + path.sep) || !fs.existsSync(file)) break;
            const type = types[path.extname(file)] ?? 'application/octet-stream';
            res.writeHead(200, { ...headers, 'Content-Type': type });
            fs.createReadStream(file).pipe(res);
            return;
        }
        res.writeHead(404, headers).end();
    });
    return new Promise((resolve) =>
        server.listen(0, '127.0.0.1', () =>
            resolve({
                url: `http://127.0.0.1:${server.address().port}/`,
                posts,
                close: () => new Promise((r) => server.close(r)),
            })
        )
    );
}

// Debian's chromium (or firefox-esr), headless, sound allowed to start without a click.
export async function browser(name = 'chromium') {
    if (name === 'firefox')
        return puppeteer.launch({
            browser: 'firefox',
            executablePath: process.env.MM_FIREFOX ?? '/usr/bin/firefox-esr',
            headless: true,
            extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.volume_scale': '0.0' },
        });
    return puppeteer.launch({
        executablePath: process.env.MM_CHROMIUM ?? '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-gpu',
            '--mute-audio'],
    });
}

// The samples of a RIFF WAVE file's data chunk, 16-bit interleaved.
export function wavSamples(file) {
    const b = fs.readFileSync(file);
    for (let p = 12; p + 8 <= b.length; ) {
        const id = b.toString('latin1', p, p + 4);
        const len = b.readUInt32LE(p + 4);
        if (id === 'data') {
            const data = b.subarray(p + 8, p + 8 + len);
            return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
        }
        p += 8 + len + (len & 1);
    }
    throw new Error(`${file}: no data chunk`);
}

// frames.tsv: [{frame, time_ms, position}].
export function framesTable(file) {
    return fs
        .readFileSync(file, 'utf8')
        .trim()
        .split('\n')
        .slice(1)
        .map((l) => {
            const [frame, time_ms, position] = l.trim().split(/\s+/).map(Number);
            return { frame, time_ms, position };
        });
}

let failures = 0;
export function check(ok, what) {
    console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
    if (!ok) failures++;
}
export function failed() {
    return failures;
}
