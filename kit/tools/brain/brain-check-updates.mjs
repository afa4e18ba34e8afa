// brain:check:updates — asks whether a newer kit release is published than the one the install
// stamp records: from the update cache tools/brain/.update-cache.json while its answer is fresh,
// else with one look-up of the release source over Node's own https, and says what the answer means.
// It is the only kit command that reaches the network, and only when it is run. It fails open:
// once the arguments are accepted every failure is a state of the verdict, and the cache is
// best-effort. The verdict, the cache and the words are the engine's own `brain check-updates`.
//
//   node tools/brain/brain-check-updates.mjs [--force] [--quiet] [--json]
//
// For tests only, MORVIK_KIT_UPDATE_API_BASE names the https address (no trailing "/") the
// release source is asked at instead of the code host's; nothing else sets it.

import { createHash } from 'node:crypto';
import { existsSync, lstatSync, realpathSync } from 'node:fs';
import { request } from 'node:https';
import { dirname, join, relative } from 'node:path';
import { isMainModule } from './brain-guards.mjs';
import { writeFileInRepository } from './customer-write.mjs';
import { daysFromCivil } from './ledger-grammar.mjs';
import { NETWORK_SURFACES, escapeHumanText, parseCommandArgs } from './output-authority.mjs';
import { jsonFileStateSentence, readJsonFile } from './filesystem-authority.mjs';
import { releaseRequestUrls } from './update-check.mjs';
import { PROXY_ENVIRONMENT, UPDATE_CHECK_STATES_PROJECTION, VERDICT_FIELDS, isPlausibleVersion } from './upgrade-verdicts.mjs';

const COMMAND = 'brain:check:updates';
const DAY_MS = 86400000;
const API_BASE = 'https://api.github.com';
const FETCH_MS = 2500;
const REPLY_LIMIT = 1 << 20;
const TOKEN_LIMIT = 4096;
const ISO_RANGE_MS = 8640000000000000n;
// Node's own https never routes a request through the proxy variables.
const PROXY_SUPPORT = 0;

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const own = (object, key) => (isObject(object) && Object.prototype.hasOwnProperty.call(object, key) ? object[key] : undefined);
const truthy = (value) => Boolean(value);
const lower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
const reportSafe = (text, bound) => escapeHumanText(text, 'label', bound);
const shownPiece = (text, bound = 1000) => escapeHumanText(text, 'label', bound);

/** The update check's usage text, without a final line feed. */
export function updateCheckUsage() {
  return [
    'brain:check:updates \u2014 ask whether a newer Morvik release exists (opt-in, cached, offline-safe)',
    '',
    '  node tools/brain/brain-check-updates.mjs           check (uses the 24h cache if fresh)',
    '  --force                                             ignore the cache and check now',
    '  --json                                              machine-readable verdict',
    '  --quiet                                             print only when a newer release exists',
    '',
    '  This is the ONLY thing this command does that reaches the network, and only when you run it.',
    '  Exit codes and the full posture: docs/BRAIN-UPGRADE.md.',
  ].join('\n');
}

// ---------------------------------------------------------------------------------------------
// Versions.

/** The version core of a stamp or release value: falsy as "", String() trimmed, "release", "v" and the suffix cut. */
export function stampValueText(value) {
  if (!value) return '';
  let text = String(value).trim();
  if (text.length >= 7 && lower(text.slice(0, 7)) === 'release') {
    text = text.slice(7);
    if (text[0] === '-' || text[0] === '/') text = text.slice(1);
  }
  if (text[0] === 'v' || text[0] === 'V') text = text.slice(1);
  const cut = text.search(/[-+]/);
  return cut < 0 ? text : text.slice(0, cut);
}

function versionNumbers(value) {
  return stampValueText(value).split('.').map((piece) => {
    const m = /^[\s\uFEFF]*([+-]?)([0-9]*)/.exec(piece);
    const n = m[2] === '' ? 0 : Number(m[2]);
    return m[1] === '-' ? -n : n;
  });
}

/** -1, 0 or 1: the order of two versions field by field, a missing field counting 0. */
export function compareVersions(a, b) {
  const x = versionNumbers(a);
  const y = versionNumbers(b);
  for (let i = 0; i < Math.max(x.length, y.length); ++i) {
    const p = x[i] ?? 0;
    const q = y[i] ?? 0;
    if (p !== q) return p < q ? -1 : 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The transport: one GET of a release address over https, redirects followed (https only).

function httpsGet(url, headers, deadline, redirects) {
  return new Promise((done) => {
    let target;
    try {
      target = new URL(url);
    } catch {
      done(null);
      return;
    }
    const left = deadline - Date.now();
    if (target.protocol !== 'https:' || left <= 0) {
      done(null);
      return;
    }
    let timer = null;
    const finish = (value) => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      done(value);
    };
    const req = request(target, { method: 'GET', headers, agent: false }, (res) => {
      const status = res.statusCode ?? 0;
      const location = res.headers.location;
      if (status >= 300 && status < 400 && typeof location === 'string' && redirects < 20) {
        res.resume();
        let next;
        try {
          next = new URL(location, target).href;
        } catch {
          finish(null);
          return;
        }
        // A credential goes to the host it was meant for, never to one a redirect names.
        const onward = { ...headers };
        if (new URL(next).host !== target.host) delete onward.Authorization;
        finish(httpsGet(next, onward, deadline, redirects + 1));
        return;
      }
      const chunks = [];
      let size = 0;
      res.on('data', (chunk) => {
        size += chunk.length;
        if (size > REPLY_LIMIT) req.destroy();
        else chunks.push(chunk);
      });
      res.on('end', () => {
        const pairs = [];
        for (let i = 0; i + 1 < res.rawHeaders.length; i += 2) pairs.push([res.rawHeaders[i].trim(), res.rawHeaders[i + 1].trim()]);
        finish(status >= 1 ? { status, headers: pairs, body: Buffer.concat(chunks) } : null);
      });
      res.on('error', () => finish(null));
      res.on('close', () => finish(null));
    });
    timer = setTimeout(() => req.destroy(), left);
    req.on('error', () => finish(null));
    req.on('close', () => finish(null));
    req.end();
  });
}

/** A GET of `url` with the release source's headers, or null when nothing usable answered. */
export async function fetchReleaseResource(url, token, apiBase) {
  if (!url.startsWith(apiBase + '/repos/')) return null;
  if (token !== null && (token.length > TOKEN_LIMIT || /[\r\n]/.test(token))) return null;
  const headers = { Accept: 'application/vnd.github+json', 'User-Agent': 'brain-kit-update-check' };
  if (token !== null) headers.Authorization = `Bearer ${token}`;
  return httpsGet(url, headers, Date.now() + FETCH_MS, 0);
}

async function requestReleaseResource(address, token, apiBase) {
  const reply = await fetchReleaseResource(address, token === '' ? null : token, apiBase);
  if (reply === null) return null;
  let text = new TextDecoder('utf-8').decode(reply.body);
  while (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { headers: reply.headers, json, status: reply.status };
}

// ---------------------------------------------------------------------------------------------
// The release probe.

/** An "owner/name" slug of the code host. */
export function isReleaseSlug(value) {
  if (typeof value !== 'string') return false;
  const parts = value.split('/');
  if (parts.length !== 2) return false;
  const [owner, name] = parts;
  return /^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?$/.test(owner) && /^[A-Za-z0-9._-]+$/.test(name) && /[^.]/.test(name);
}

function header(reply, name) {
  const wanted = lower(name);
  const found = reply.headers.find(([key]) => lower(key) === wanted);
  return found ? found[1] : null;
}

function readInteger(text) {
  const m = /^\+?(-?[0-9]+)$/.exec(text);
  if (!m) return null;
  const n = BigInt(m[1]);
  return n >= -(2n ** 63n) && n < 2n ** 63n ? n : null;
}

function whiteSpaceWords(text) {
  return text.split(/[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/).filter((w) => w !== '');
}

function httpDateMs(text) {
  const f = whiteSpaceWords(text);
  if (f.length !== 6 || f[5] !== 'GMT') return null;
  const month = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'].indexOf(f[2]);
  const day = readInteger(f[1]);
  const year = readInteger(f[3]);
  if (month < 0 || day === null || year === null || year < -1000000n || year > 1000000n || day < -100000n || day > 100000n) return null;
  const clock = f[4].split(':');
  if (clock.length !== 3) return null;
  const hms = clock.map(readInteger);
  if (hms.some((v) => v === null || v < -1000000000n || v > 1000000000n)) return null;
  const [h, mi, s] = hms.map(Number);
  return daysFromCivil(Number(year), month + 1, Number(day)) * 86400000 + (h * 3600 + mi * 60 + s) * 1000;
}

function asksToWait(retryAfter, nowMs) {
  if (retryAfter === null) return false;
  const v = retryAfter.replace(/^[\t\n\v\f\r ]+|[\t\n\v\f\r ]+$/g, '');
  if (v === '') return false;
  if (/^[0-9]+$/.test(v)) return /[1-9]/.test(v);
  const at = httpDateMs(v);
  return at !== null && at > nowMs;
}

const probeOf = (state, status) => ({ state, status, attempted: true });
const isSuccess = (status) => status >= 200 && status <= 299;

function classifyRefusal(reply, nowMs) {
  if (reply.status === 401) return probeOf('rejected', 401);
  if (reply.status !== 403 && reply.status !== 429) return null;
  const remaining = header(reply, 'x-ratelimit-remaining');
  const reset = header(reply, 'x-ratelimit-reset');
  const said = isObject(reply.json) && typeof reply.json.message === 'string' ? lower(reply.json.message) : '';
  const evidenced = reply.status === 429 || remaining === '0' || said.includes('rate limit') || asksToWait(header(reply, 'retry-after'), nowMs);
  const probe = probeOf('forbidden', reply.status);
  probe.rateLimitEvidenced = evidenced;
  probe.rateLimited = evidenced || reply.json === undefined;
  if (evidenced && reset !== null && /^[0-9]+$/.test(reset)) {
    const seconds = readInteger(reset);
    if (seconds !== null && seconds <= ISO_RANGE_MS / 1000n) probe.resetAt = new Date(Number(seconds) * 1000).toISOString();
  }
  return probe;
}

function firstStableReleaseTag(releases) {
  for (const release of releases) {
    const tag = own(release, 'tag_name');
    if (typeof tag !== 'string' || !isPlausibleVersion(tag)) continue;
    if (truthy(release.draft) || truthy(release.prerelease)) continue;
    return tag;
  }
  return null;
}

/** The latest release of `slug` under `apiBase`, and what happened when it was asked. */
export async function probeLatestRelease(slug, token, nowMs, apiBase) {
  if (!truthy(slug)) return { state: 'no-slug', status: null, attempted: false };
  if (!isReleaseSlug(slug)) return { state: 'invalid-slug', status: null, attempted: false };
  const urls = releaseRequestUrls(apiBase, slug);
  const first = await requestReleaseResource(urls.latest, token, apiBase);
  if (first === null) return probeOf('offline', null);
  if (isSuccess(first.status)) {
    const tag = isObject(first.json) ? own(first.json, 'tag_name') : undefined;
    if (typeof tag === 'string' && isPlausibleVersion(tag)) return { ...probeOf('ok', first.status), tag };
    return probeOf(first.json !== undefined ? 'no-releases' : 'malformed', first.status);
  }
  const refused = classifyRefusal(first, nowMs);
  if (refused) return refused;
  if (first.status !== 404) return probeOf('offline', first.status);
  const unseen = token === '' ? 'no-token' : 'not-found';
  const list = await requestReleaseResource(urls.list, token, apiBase);
  if (list === null) return probeOf(unseen, 404);
  if (isSuccess(list.status)) {
    const found = Array.isArray(list.json) ? firstStableReleaseTag(list.json) : null;
    return found !== null ? { ...probeOf('ok', list.status), tag: found } : probeOf('no-releases', list.status);
  }
  const again = classifyRefusal(list, nowMs);
  if (again) return again;
  return probeOf(list.status === 404 ? unseen : 'offline', list.status);
}

// ---------------------------------------------------------------------------------------------
// The verdict and the cache.

export const tokenFingerprint = (token) => (token === '' ? '' : createHash('sha256').update(token, 'utf8').digest('hex'));

/** The verdict's members from `current` to `stale`, `members` between `behind` and `state`. */
export function settleVerdict(current, latest, live, fallback, members) {
  const both = truthy(current) && truthy(latest);
  const order = both ? compareVersions(current, latest) : 0;
  const out = { current: current === undefined ? null : current, latest: latest === undefined ? null : latest, behind: both && order < 0 };
  Object.assign(out, members);
  let state = fallback;
  if (live && truthy(latest)) state = !truthy(current) ? 'no-local-version' : order < 0 ? 'behind' : order > 0 ? 'ahead' : 'current';
  out.state = state;
  out.stale = !live && truthy(latest);
  return out;
}

const baseMembers = (slug, authenticated) => ({ offline: false, attempted: false, cached: false, slug, authenticated, status: null });

/**
 * Writes the cache record unless the cache is a link, a file of more than one name, or lies outside
 * `root`: its folder is reached from `root` and held while it is written, so the write lands in the
 * folder checked whatever its path names meanwhile. Failures are ignored.
 */
export function writeUpdateCache(cache, record, root) {
  try {
    writeFileInRepository(root, relative(root, cache), JSON.stringify(record, null, 2) + '\n');
  } catch {}
}

function readOrderedObject(path) {
  const read = readJsonFile(path);
  return read.state === 'parsed' && isObject(read.document) ? read.document : null;
}

/** The verdict (without `proxy` and `authority`) for the stamp (null: no stamp) and the token. */
export async function checkAgainstConfiguration(root, stamp, token, request) {
  const cachePath = join(root, 'tools', 'brain', '.update-cache.json');
  const repo = own(stamp, 'repo');
  const slug = repo !== undefined && repo !== null ? repo : '';
  const authenticated = token !== '';
  const current = own(stamp, 'version');
  const unasked = (state) => {
    if (!UPDATE_CHECK_STATES_PROJECTION.includes(state)) throw new Error(`the update check answered ${state} without asking, a state that is only reached by asking`);
    return settleVerdict(current, undefined, false, state, baseMembers(slug, authenticated));
  };
  if (current !== undefined && !isPlausibleVersion(current)) return unasked('corrupt-version');
  if (!truthy(slug)) return unasked('no-slug');
  if (!isReleaseSlug(slug)) return unasked('invalid-slug');
  const fingerprint = tokenFingerprint(token);

  const cache = readOrderedObject(cachePath);
  let fresh = false;
  let suspect = false;
  let slugMatches = false;
  let tokenMatches = false;
  let authMatches = false;
  let cachedLatest;
  let cachedState;
  if (cache) {
    const at = own(cache, 'checkedAt');
    if (typeof at === 'number') {
      const elapsed = request.nowMs - at;
      fresh = elapsed >= 0 && elapsed < request.longestCacheAgeMs;
      suspect = elapsed < 0;
    }
    const textOrEmpty = (name) => {
      const v = own(cache, name);
      if (v === undefined || v === null) return '';
      return typeof v === 'string' ? v : null;
    };
    slugMatches = textOrEmpty('slug') === slug;
    tokenMatches = textOrEmpty('tokenFp') === fingerprint;
    authMatches = truthy(own(cache, 'authenticated')) === authenticated;
    cachedLatest = own(cache, 'latest');
    cachedState = own(cache, 'state');
  }
  const trusted = cache && !suspect && slugMatches && cachedLatest !== undefined && cachedLatest !== null ? cachedLatest : undefined;
  const replayable = fresh && slugMatches && tokenMatches && authMatches;
  const stateOk = cachedState === 'ok';

  if (replayable && truthy(cachedLatest) && isPlausibleVersion(cachedLatest) && (!truthy(cachedState) || stateOk)) {
    return settleVerdict(current, cachedLatest, true, '', { ...baseMembers(slug, authenticated), attempted: true, cached: true });
  }
  if (replayable && own(cache, 'rateLimited') !== undefined && truthy(cachedState) && !stateOk) {
    const state = String(cachedState);
    const status = own(cache, 'status');
    const reset = own(cache, 'resetAt');
    return settleVerdict(current, cachedLatest !== undefined && cachedLatest !== null ? cachedLatest : undefined, false, state, {
      offline: state === 'offline',
      attempted: true,
      cached: true,
      slug,
      authenticated,
      status: typeof status === 'number' ? status : null,
      rateLimited: truthy(own(cache, 'rateLimited')),
      resetAt: reset !== undefined && reset !== null ? reportSafe(String(reset), 200) : '',
    });
  }

  const probe = await probeLatestRelease(slug, token, request.nowMs, request.apiBase);
  if (!probe.attempted) return unasked(probe.state);
  if (probe.state === 'ok' && probe.tag !== undefined) {
    writeUpdateCache(cachePath, { latest: probe.tag, checkedAt: request.nowMs, state: 'ok', authenticated, tokenFp: fingerprint, slug, attempted: true }, root);
    return settleVerdict(current, probe.tag, true, '', { offline: false, attempted: true, cached: false, slug, authenticated, status: probe.status });
  }
  const resetAt = probe.resetAt !== undefined ? reportSafe(probe.resetAt, 200) : null;
  writeUpdateCache(cachePath, {
    latest: trusted !== undefined ? trusted : null,
    checkedAt: request.nowMs,
    state: probe.state,
    authenticated,
    tokenFp: fingerprint,
    slug,
    attempted: true,
    status: probe.status,
    rateLimited: probe.rateLimited ?? false,
    rateLimitEvidenced: probe.rateLimitEvidenced ?? false,
    resetAt,
  }, root);
  return settleVerdict(current, trusted, false, probe.state, {
    offline: probe.status === null,
    attempted: true,
    cached: trusted !== undefined,
    cacheSuspect: suspect,
    slug,
    authenticated,
    status: probe.status,
    rateLimited: probe.rateLimited ?? false,
    rateLimitEvidenced: probe.rateLimitEvidenced ?? false,
    resetAt,
  });
}

/** GH_TOKEN when set and not empty, else GITHUB_TOKEN, trimmed; '' when neither. */
export function readUpdateToken(environment) {
  let chosen = environment.GH_TOKEN;
  if (chosen === undefined || chosen === '') chosen = environment.GITHUB_TOKEN;
  return chosen === undefined ? '' : chosen.trim();
}

function addressHost(address) {
  let rest = address;
  const scheme = rest.indexOf('://');
  if (scheme >= 0) rest = rest.slice(scheme + 3);
  const slash = rest.indexOf('/');
  if (slash >= 0) rest = rest.slice(0, slash);
  if (rest.startsWith('[')) return lower(rest.slice(0, rest.indexOf(']') + 1));
  const colon = rest.indexOf(':');
  return lower(colon >= 0 ? rest.slice(0, colon) : rest);
}

function excludedByNoProxy(list, host) {
  for (let piece of list.split(',')) {
    piece = lower(piece.trim());
    const colon = piece.lastIndexOf(':');
    if (colon >= 0 && /^[0-9]+$/.test(piece.slice(colon + 1))) piece = piece.slice(0, colon);
    if (piece === '') continue;
    if (piece === '*') return true;
    if (piece[0] === '.') piece = piece.slice(1);
    if (host === piece || host.endsWith('.' + piece)) return true;
  }
  return false;
}

/** The proxy variables set for a request to `host`, and whether a transport of `support` routes it through them. */
export function proxyEnvironment(environment, support, host) {
  const has = (name) => Object.prototype.hasOwnProperty.call(environment, name);
  const variables = [];
  const governing = [];
  for (const { name, governsHttps } of PROXY_ENVIRONMENT.variables) {
    if (!has(name) || environment[name].trim() === '') continue;
    variables.push(name);
    if (governsHttps) governing.push(name);
  }
  const hostText = lower(host);
  const bypassName = PROXY_ENVIRONMENT.bypass.find(has);
  const noProxy = bypassName === undefined ? undefined : environment[bypassName];
  const bypassed = noProxy !== undefined && noProxy.trim() !== '' && excludedByNoProxy(noProxy, hostText);
  const optIn = has(PROXY_ENVIRONMENT.optIn) ? environment[PROXY_ENVIRONMENT.optIn].trim() : null;
  const optInSet = optIn !== null && (optIn === '1' || lower(optIn) === 'true');
  let honoured = false;
  if (support === 2) {
    const first = ['https_proxy', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY'].find(has);
    honoured = first !== undefined && environment[first] !== '' && !bypassed;
  } else if (support === 1) {
    honoured = governing.length > 0 && !bypassed && optInSet;
  }
  return { host, configured: variables.length > 0, variables, governing, bypassedForHost: bypassed, optIn: PROXY_ENVIRONMENT.optIn, optInSet, optInAvailable: support === 1, honoured };
}

function clippedPreview(text) {
  if (text.length <= 60) return text;
  let out = text.slice(0, 60);
  const last = out.charCodeAt(59);
  if (last >= 0xd800 && last <= 0xdbff) out = out.slice(0, 59) + '\ufffd';
  return out + '\u2026';
}

function valuePreview(value) {
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') return String(value);
  if (typeof value === 'string') return JSON.stringify(clippedPreview(value));
  if (Array.isArray(value)) return `an array of ${value.length} item(s)`;
  return 'null';
}

/** The whole check for the install at `root`: the stamp, the token, the verdict and the proxy description. */
export async function runUpdateCheck(root, request) {
  const read = readJsonFile(join(root, 'tools', 'brain', 'brain-kit.json'));
  let state = read.state;
  let detail = jsonFileStateSentence(state) ?? '';
  const stamp = state === 'parsed' ? read.document : undefined;
  if (state === 'parsed' && !isObject(stamp)) {
    state = 'not-an-object';
    detail = `the file parsed as JSON but holds ${valuePreview(stamp)}, not a configuration object.`;
  }
  const token = readUpdateToken(request.environment);
  let verdict;
  if (state === 'parsed' || state === 'absent') {
    verdict = await checkAgainstConfiguration(root, isObject(stamp) ? stamp : null, token, request);
    const proxy = proxyEnvironment(request.environment, PROXY_SUPPORT, addressHost(request.apiBase));
    if (verdict.attempted === true && proxy.configured) verdict.proxy = proxy;
  } else {
    verdict = settleVerdict(undefined, undefined, false, 'configuration-unavailable', baseMembers('', token !== ''));
  }
  verdict.authority = { state, detail };
  for (const name of Object.keys(verdict)) if (!VERDICT_FIELDS.some((f) => f.name === name)) throw new Error(`the update check's verdict carries ${name}, a member its verdict does not declare`);
  for (const f of VERDICT_FIELDS) if (f.required && !Object.prototype.hasOwnProperty.call(verdict, f.name)) throw new Error(`the update check's verdict lacks ${f.name}`);
  return verdict;
}

// ---------------------------------------------------------------------------------------------
// The words.

/** A credential was presented and the code host refused it (not a throttle). */
export function isAuthRefusal(verdict) {
  return truthy(verdict.authenticated) && !truthy(verdict.rateLimited) && (verdict.state === 'rejected' || verdict.state === 'forbidden');
}

/** 1 for a stamp that cannot be used, 2 for a refused credential, 0 for every other verdict. */
export function updateCheckExitCode(verdict) {
  if (verdict.state === 'corrupt-version' || verdict.state === 'configuration-unavailable') return 1;
  return isAuthRefusal(verdict) ? 2 : 0;
}

const ACCESS = 'docs/GETTING-STARTED.md \u00a75';
const textOf = (value) => (value === undefined ? 'undefined' : value === null ? 'null' : Array.isArray(value) ? value.map((v) => (v === null || v === undefined ? '' : textOf(v))).join(',') : isObject(value) ? '[object Object]' : String(value));
const shownVersion = (value) => shownPiece(shownPiece(value === undefined ? '' : stampValueText(value), 60));

function shownStatus(status, fallback) {
  if (typeof status === 'number' && status >= 100 && status <= 599 && Number.isInteger(status)) return String(status);
  return fallback;
}

const networkSentence = () => {
  const named = NETWORK_SURFACES.map((command) => `\`${command}\``);
  return `The only commands that reach the network are ${named.slice(0, -1).join(', ')}, and ${named[named.length - 1]}; every other brain command is local.`;
};
const okTail = () => `  Nothing about your brain is affected: it keeps working exactly as it is, and no command needs this check.\n  (Contacting GitHub is what this check is for. ${networkSentence()})`;
const curlUnavailableLines = () => [
  '  Nothing was attempted: this is a capability of this machine, not a network condition and not',
  '  your configuration. curl is part of Windows 10 (1803) and later, macOS and Linux.',
];

function proxyGoverningVariables(proxy) {
  if (!isObject(proxy) || !truthy(proxy.configured)) return null;
  const governing = proxy.governing;
  if (!Array.isArray(governing) || governing.length === 0) return null;
  if (truthy(proxy.bypassedForHost)) return null;
  return shownPiece(governing.map(textOf).join(', '));
}

const wentThroughProxy = (proxy) => proxyGoverningVariables(proxy) !== null && proxy.honoured === true;

function proxyFactorLines(proxy, answered) {
  const names = proxyGoverningVariables(proxy);
  if (names === null) return [];
  const host = shownPiece(textOf(proxy.host));
  const optIn = shownPiece(textOf(proxy.optIn));
  const optInAvailable = truthy(proxy.optInAvailable);
  const configured = `  A proxy is configured in this environment (${names}), and this check `;
  if (wentThroughProxy(proxy)) {
    const lines = optInAvailable && truthy(proxy.optInSet)
      ? [`${configured}went through it: ${optIn}=1 is set, so`, `  \`fetch\` was routed to that proxy rather than to ${host} directly.`]
      : [`${configured}went through it: curl reads`, `  those variables itself, so the request went to that proxy rather than to ${host} directly.`];
    if (answered) {
      lines.push(`  So this reply may be the proxy's own rather than ${host}'s \u2014 nothing above establishes which.`, `  Next: check what the proxy returns for ${host} before reading this as a problem at GitHub's end.`);
    } else {
      lines.push('  Nothing came back through it, and nothing above establishes whether the proxy itself could not be', '  reached or the network beyond it did not answer. Next: check the proxy before reading this as "no network".');
    }
    return lines;
  }
  return [
    `${configured}did not go through it.`,
    optInAvailable ? `  Node.js routes \`fetch\` through those variables only when ${optIn}=1 is set BEFORE the process starts, and it is not set here.` : '  The Node.js running this command provides no opt-in that would route `fetch` through them.',
    answered ? '  So this reply came by the direct route, not through that proxy \u2014 nothing above establishes what the proxy would have returned.' : '  So "offline" here may mean "no direct route out" rather than "no network" \u2014 nothing above establishes which.',
    optInAvailable ? `  Next: re-run with ${optIn}=1 set in your environment, or check the proxy itself.` : '  Next: check the proxy, or run this command on a Node.js that carries the proxy opt-in.',
    `  ${shownPiece('brain:upgrade')} is not affected: its download is ${shownPiece('git clone')}, which reads ${shownPiece('your git and shell proxy settings')} already.`,
  ];
}

/** The one line that says a newer release is out, or '' when the verdict is not behind. */
export function upgradeBanner(verdict, root) {
  if (!truthy(verdict.behind)) return '';
  let command = 'node tools/brain/brain-upgrade.mjs';
  const pkg = readJsonFile(join(root, 'package.json'));
  if (pkg.state === 'parsed') {
    const scripts = own(pkg.document, 'scripts');
    if (isObject(scripts) && typeof own(scripts, 'brain:upgrade') === 'string') command = 'npm run brain:upgrade';
  }
  let line = `\u2b06 Upgrade Zuv Izive: v${shownVersion(verdict.current)} \u2192 v${shownVersion(verdict.latest)} available. Run \`${command}\`.`;
  if (truthy(verdict.stale)) line += " (last known \u2014 the live check didn't complete)";
  return line;
}

/** What the verdict means, in the person's words, without a final line feed. */
export function updateVerdictMessage(verdict, root) {
  const v = verdict;
  const state = textOf(v.state);
  const current = v.current;
  if (state === 'corrupt-version') {
    const value = typeof current === 'string' ? JSON.stringify(current) : shownPiece(textOf(current));
    return `Brain kit \u2014 the recorded version is not a valid version string (it says ${value}).\n  tools/brain/brain-kit.json may be corrupt. Update checks cannot compare against it.\n  Re-run the scaffolder to restore the stamp:\n    node <path-to-kit>/scripts/brain-init.mjs .`;
  }
  const authority = v.authority;
  if (state === 'no-slug' && isObject(authority) && authority.state === 'absent') {
    return 'No brain-kit stamp found, so there is nothing to compare a release against.\n  Re-run the scaffolder from your copy of the kit to add one:  node <path-to-kit>/scripts/brain-init.mjs .';
  }
  if (state === 'configuration-unavailable') {
    const why = isObject(authority) && typeof authority.state === 'string' ? authority.state : 'unreadable';
    const d = isObject(authority) ? authority.detail : undefined;
    const detail = typeof d === 'string' && d !== '' ? shownPiece(shownPiece(d, 240)) : 'the file could not be read as a configuration.';
    return `Brain kit \u2014 tools/brain/brain-kit.json is present but could not be read as this install's update configuration (${why}: ${detail})\n`
      + '  The repository source could not be established from it, so nothing was attempted: this is a\n'
      + '  problem with the stamp file itself \u2014 not "no update source configured", and not a network condition.\n'
      + '  Morvik will not replace a file whose contents it cannot read. Fix the file, or move it aside and\n'
      + '  re-run the scaffolder from your copy of the kit:\n'
      + '    node <path-to-kit>/scripts/brain-init.mjs .';
  }
  const access = shownPiece(ACCESS);
  let kit;
  if (current !== undefined && isPlausibleVersion(current)) kit = `Brain kit v${shownVersion(current)}`;
  else if (current === undefined || current === null || current === '') kit = 'Brain kit (no version stamped)';
  else kit = 'Brain kit (invalid version stamped)';
  kit = shownPiece(kit);
  const slugValue = v.slug;
  const slug = truthy(slugValue) ? shownPiece(shownPiece(textOf(slugValue), 200)) : shownPiece('the kit repository');
  const latest = v.latest;
  const latestShown = shownVersion(latest);
  const cachedMark = truthy(v.cached) ? '  [cached]' : '';
  const authenticated = truthy(v.authenticated);
  const rateLimited = truthy(v.rateLimited);
  const status = v.status;
  const proxy = v.proxy;
  const resetAt = truthy(v.resetAt) ? shownPiece(textOf(v.resetAt)) : '';

  if (state === 'behind') return `${upgradeBanner(verdict, root)}\n  current: v${shownVersion(current)}   latest: v${latestShown}   (${slug})${cachedMark}`;
  if (state === 'current') return `${kit} is up to date (latest: v${latestShown}).${cachedMark}`;
  if (state === 'ahead') return `${kit} is NEWER than the latest published release (v${latestShown}) \u2014 you are ahead of it, not behind. Nothing to upgrade to.${cachedMark}`;

  let lines;
  if (state === 'no-releases') {
    lines = [`${kit} \u2014 ${slug} has no releases published yet, so there is nothing to upgrade to.`];
  } else if (state === 'no-local-version') {
    lines = [
      `Brain kit \u2014 no installed version is recorded in tools/brain/brain-kit.json, so nothing can be compared${truthy(latest) ? ` (the latest published release is v${latestShown})` : ''}.`,
      '  Re-run the scaffolder from your copy of the kit to restore the recorded version:',
      '    node <path-to-kit>/scripts/brain-init.mjs .',
    ];
  } else if (state === 'no-token') {
    lines = [
      `${kit} \u2014 can't check for updates without an access token: an anonymous request could not`,
      `  see ${slug}'s releases.`,
      '  This does not establish that the repository is private \u2014 a wrong slug looks the same from',
      '  the outside \u2014 so check the slug stamped in tools/brain/brain-kit.json, and set GH_TOKEN',
      `  (or GITHUB_TOKEN) if it is correct \u2014 see ${access}.`,
    ];
  } else if (state === 'rejected' && authenticated) {
    lines = [
      `${kit} \u2014 GitHub refused your token (HTTP 401).`,
      '  The request reached GitHub and GitHub rejected the credential: it is invalid, expired,',
      '  or has been revoked. Your connection is fine \u2014 this is an access problem.',
      `  Next: issue a fresh token and set GH_TOKEN (or GITHUB_TOKEN) \u2014 see ${access}.`,
    ];
  } else if (state === 'rejected') {
    lines = [
      `${kit} \u2014 GitHub returned 401 (unauthorized) for ${slug}, and no token is set.`,
      '  No credential was presented, so none was accepted \u2014 the request was refused for lack of one.',
      `  Next: set GH_TOKEN (or GITHUB_TOKEN) \u2014 see ${access}.`,
    ];
  } else if (state === 'forbidden') {
    const code = shownPiece(shownStatus(status, '403'));
    if (rateLimited && v.rateLimitEvidenced === false) {
      lines = [
        `${kit} \u2014 GitHub refused this check (HTTP ${code}) and its reply could not be read.`,
        '  Nothing here says whether that is a throttle, a permission problem, or a proxy in the way,',
        '  so this check makes no claim about your credential either way.',
        "  Next: re-run in a few minutes. If it persists, check the token's access to the kit repository.",
      ];
    } else if (rateLimited && authenticated) {
      lines = [
        `${kit} \u2014 GitHub is rate-limiting this check (HTTP ${code}).`,
        '  Your token was accepted; too many requests have been made from it recently.',
        resetAt !== '' ? `  Next: wait until ${resetAt} and re-run. Nothing needs fixing.` : '  Next: wait a while and re-run. Nothing needs fixing.',
      ];
    } else if (rateLimited) {
      lines = [
        `${kit} \u2014 GitHub is rate-limiting this check (HTTP ${code}).`,
        '  No token is set, so this is the anonymous per-IP limit (~60 requests/hour without one) \u2014',
        '  a shared office IP or a CI runner reaches it routinely. No credential was accepted.',
        resetAt !== '' ? `  Next: wait until ${resetAt}, or set GH_TOKEN to raise the limit \u2014 see ${access}.` : `  Next: wait a while, or set GH_TOKEN to raise the limit \u2014 see ${access}.`,
      ];
    } else if (authenticated) {
      lines = [
        `${kit} \u2014 GitHub accepted your token but refused this request (HTTP ${code}).`,
        `  The credential is valid; it does not carry the permission needed to read ${slug}'s releases.`,
        `  Next: re-issue the token with read access to ${slug} (classic \`repo\`, or fine-grained`,
        `  Contents: Read) \u2014 see ${access}.`,
      ];
    } else {
      lines = [
        `${kit} \u2014 GitHub refused this request (HTTP ${code}) and no token is set.`,
        `  No credential was presented, so none was accepted; ${slug} is not readable anonymously.`,
        `  Next: set GH_TOKEN (or GITHUB_TOKEN) with read access to ${slug} \u2014 see ${access}.`,
      ];
    }
  } else if (state === 'not-found') {
    lines = [
      `${kit} \u2014 GitHub answered 404 for ${slug} with your token (HTTP 404).`,
      '  The request arrived and the credential was read, so this is not a connection problem, and',
      '  not "no releases" either \u2014 a repository you can read with no releases answers its releases',
      `  list, and this did not. This account cannot see ${slug}: it has not been granted access, or`,
      '  the slug is wrong.',
      '  Next: confirm the slug stamped in tools/brain/brain-kit.json, then ask for access.',
    ];
  } else if (state === 'no-slug') {
    lines = [
      `${kit} installed, but no repo slug is stamped \u2014 no update source is configured, so there is nothing to ask.`,
      '  Nothing was attempted: this is a configuration state, not a network one.',
      '  The update source lives in tools/brain/brain-kit.json as `repo` (owner/repo). Set it there,',
      '  or re-run the scaffolder from your copy of the kit \u2014 see docs/BRAIN-UPGRADE.md.',
    ];
  } else if (state === 'invalid-slug') {
    const said = shownPiece(shownPiece(typeof slugValue === 'string' ? JSON.stringify(slugValue) : textOf(slugValue), 120));
    lines = [
      `${kit} \u2014 the stamped repo value cannot name a GitHub owner/repo, so no update source can be asked.`,
      `  It says ${said}. Nothing was attempted: no request URL is built from a value that`,
      '  cannot name a repository, so this says nothing about your network or the repository itself.',
      '  Correct `repo` in tools/brain/brain-kit.json to the `owner/repo` form \u2014 see docs/BRAIN-UPGRADE.md.',
    ];
  } else if (state === 'no-fetch') {
    const transport = typeof v.transport === 'string' ? v.transport : '';
    if (transport.startsWith('curl-too-old:')) {
      lines = [`${kit} \u2014 this machine's curl is too old (it reports ${shownPiece(transport.slice(13))}; 7.76 or newer is needed), so the update check could not run.`, ...curlUnavailableLines()];
    } else if (transport === 'curl-missing') {
      lines = [`${kit} \u2014 this machine has no curl where this check looks for it, so the update check could not run.`, ...curlUnavailableLines()];
    } else {
      lines = [
        `${kit} \u2014 this Node.js runtime has no fetch implementation, so the update check could not run.`,
        '  Nothing was attempted: this is a capability of the runtime, not a network condition and not',
        '  your configuration. Run the check under a Node.js version that provides `fetch` (18+).',
      ];
    }
  } else if (state === 'malformed') {
    lines = [
      `${kit} \u2014 an answer came back (HTTP ${shownPiece(shownStatus(status, '200'))}) that could not be read as a release.`,
      '  Something replied to the request; the reply was not release data this can parse',
      '  \u2014 a proxy page, a truncated body, or an unexpected format. No conclusion about available',
      '  versions can be drawn from a response we could not read, so none is: this is not "up to',
      '  date" and it is not "no releases".',
      ...proxyFactorLines(proxy, true),
      '  Next: try again later; if it persists, something between this machine and GitHub is rewriting the response.',
    ];
  } else if (truthy(status)) {
    lines = [`${kit} \u2014 HTTP ${shownPiece(shownStatus(status, '0'))} came back and the check could not be completed.`];
    if (typeof status === 'number' && status >= 500 && status <= 599) {
      lines.push(wentThroughProxy(proxy) ? "  A 5xx is a fault at the answering server's end; with a proxy in the route, which server answered is not established here." : "  That is a failure at GitHub's end. Nothing is wrong with your token or your install.");
    } else {
      lines.push("  This response is not one this check specifically recognises \u2014 it may not be GitHub's fault or yours.");
    }
    lines.push(...proxyFactorLines(proxy, true), '  Next: try again later.');
  } else {
    lines = [`${kit} \u2014 couldn't reach GitHub just now (offline, or the request failed).`, ...proxyFactorLines(proxy, false)];
    if (authenticated) {
      lines.push('  Nothing answered, so your token was never even presented: this is a network problem,', "  not an access problem. Try again when you're connected.");
    } else {
      lines.push(
        '  Nothing answered, so nothing about the repository was observed \u2014 and no access token is set.',
        '  Once the network is back, an anonymous check can only see the releases of a repository that',
        `  needs no token to read; if ${slug} needs one (a private repository does), set GH_TOKEN`,
        `  (or GITHUB_TOKEN) first \u2014 see ${access} for how to get access.`,
      );
    }
  }
  let out = lines.join('\n') + '\n';
  if (truthy(v.cacheSuspect)) out += '  (The saved update-check timestamp was in the future \u2014 a clock change or skew \u2014 so it was ignored and the check re-run.)\n';
  if (truthy(v.stale) && truthy(latest)) out += `  Last known release: v${latestShown} (from the cached check, not from just now).\n`;
  return out + okTail();
}

/** The folder whose tools/brain/brain-kit.json is there at all, walking up to the repository's top. */
function findKitStampFolder(folder) {
  let at;
  try {
    at = realpathSync(folder);
  } catch {
    return null;
  }
  for (;;) {
    try {
      lstatSync(join(at, 'tools', 'brain', 'brain-kit.json'));
      return at;
    } catch {}
    if (['.git', '.hg', '.svn'].some((marker) => existsSync(join(at, marker))) || dirname(at) === at) return null;
    at = dirname(at);
  }
}

/** The command for the folder `repository`: `{ out, err, exit, root, verdict }`. */
export async function updateCheckScript(words, repository, environment, nowMs, apiBase = API_BASE) {
  const answer = { out: '', err: '', exit: 0, root: repository, verdict: null };
  const args = parseCommandArgs(COMMAND, words);
  if (args.help) {
    answer.out = updateCheckUsage() + '\n';
    return answer;
  }
  if (args.refused) {
    for (const issue of args.issues) answer.err += `brain:check:updates \u2014 ${escapeHumanText(issue.message, 'prose', 300)}\n`;
    answer.err += '  NOTHING was done and nothing was read \u2014 this is not a pass, and it says nothing about your install.\n';
    answer.exit = 3;
    return answer;
  }
  answer.root = findKitStampFolder(repository) ?? repository;
  const verdict = await runUpdateCheck(answer.root, { environment, nowMs, longestCacheAgeMs: args.boolean('--force') ? 0 : DAY_MS, apiBase });
  if (args.boolean('--json')) {
    answer.out = JSON.stringify(verdict, null, 2) + '\n';
  } else if (args.boolean('--quiet')) {
    const banner = isAuthRefusal(verdict) ? '' : upgradeBanner(verdict, answer.root);
    if (banner !== '') answer.out = banner + '\n';
  } else {
    answer.out = updateVerdictMessage(verdict, answer.root) + '\n';
  }
  answer.exit = updateCheckExitCode(verdict);
  answer.verdict = verdict;
  return answer;
}

if (isMainModule(import.meta.url)) {
  const base = process.env.MORVIK_KIT_UPDATE_API_BASE;
  const apiBase = typeof base === 'string' && base.startsWith('https://') && !base.endsWith('/') ? base : API_BASE;
  const answer = await updateCheckScript(process.argv.slice(2), process.cwd(), process.env, Date.now(), apiBase);
  process.stdout.write(answer.out);
  process.stderr.write(answer.err);
  process.exitCode = answer.exit;
}
