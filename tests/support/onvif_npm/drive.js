// Drives the npm onvif client (a test peer, never part of the system)
// against the ONVIF camera fixture and prints what it read as one JSON line.
//
//   node drive.js --host H --port P --user U --password W [--ptz TOKEN]
//                 [--secure --ca FILE] [--repeat capabilities|profiles|move --count N]
//                 [--devptz]
//
// Without --repeat: connects (GetSystemDateAndTime, GetServices or
// GetCapabilities, GetVideoSources, GetProfiles), then asks the PTZ
// configuration options of TOKEN when given. With --repeat: connects, then
// makes that call N more times (move: a continuous move and its stop) and
// reports their wall and CPU time (the benchmark's npm side). With --devptz:
// connects, then makes the device-management and PTZ calls listed below.
'use strict';

const fs = require('fs');
const { Cam } = require('onvif');

function arg(name, fallback) {
    const i = process.argv.indexOf('--' + name);
    return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

function done(result) {
    process.stdout.write(JSON.stringify(result) + '\n');
    process.exit(0);
}

const options = {
    hostname: arg('host', '127.0.0.1'),
    port: parseInt(arg('port', '80'), 10),
    username: arg('user', undefined),
    password: arg('password', undefined),
    timeout: 10000,
    preserveAddress: true,
};
if (process.argv.includes('--secure')) {
    // https with the fixture's self-signed certificate as the one trusted CA.
    options.useSecure = true;
    options.secureOpts = { ca: fs.readFileSync(arg('ca', '')) };
}

function summary(cam, err) {
    const profiles = (cam.profiles || []).map((p) => ({
        token: p.$ && p.$.token,
        name: p.name,
        videoEncoder: p.videoEncoderConfiguration && p.videoEncoderConfiguration.$ && p.videoEncoderConfiguration.$.token,
        ptz: p.PTZConfiguration && p.PTZConfiguration.$ && p.PTZConfiguration.$.token,
    }));
    const uri = {};
    for (const k of Object.keys(cam.uri || {})) {
        uri[k] = cam.uri[k] && cam.uri[k].href;
    }
    const sources = (cam.videoSources ? [].concat(cam.videoSources) : []).map((s) => s && s.$ && s.$.token);
    return { error: err ? String(err.message || err) : null, uri, profiles, videoSources: sources };
}

function repeat(cam, what, count) {
    const move = (cb) => cam.continuousMove({ x: 0.5, y: 0, onlySendPanTilt: true },
        (e) => (e ? cb(e) : cam.stop({ panTilt: true, zoom: true }, cb)));
    const call = what === 'profiles' ? (cb) => cam.getProfiles(cb)
        : what === 'move' ? move : (cb) => cam.getCapabilities(cb);
    let left = count;
    let failures = 0;
    const t0 = process.hrtime.bigint();
    const c0 = process.cpuUsage();
    const next = () => {
        if (left === 0) {
            const c = process.cpuUsage(c0);
            done({
                calls: count,
                failures,
                seconds: Number(process.hrtime.bigint() - t0) / 1e9,
                cpu_seconds: (c.user + c.system) / 1e6,
            });
            return;
        }
        left--;
        call((err) => {
            if (err) failures++;
            next();
        });
    };
    next();
}

const profile = 'profile_1';

// --devptz: the device-management and PTZ operations it shares with ours,
// in the order the test compares them, with the values the test gives
// nvc_probe; each call's error (or null) is reported.
const calls = [
    ['GetDeviceInformation', (cam, cb) => cam.getDeviceInformation(cb)],
    ['GetNetworkInterfaces', (cam, cb) => cam.getNetworkInterfaces(cb)],
    ['GetNetworkDefaultGateway', (cam, cb) => cam.getNetworkDefaultGateway(cb)],
    ['SetNetworkDefaultGateway', (cam, cb) => cam.setNetworkDefaultGateway({ IPv4Address: '10.0.0.1' }, cb)],
    ['GetDNS', (cam, cb) => cam.getDNS(cb)],
    ['SetDNS', (cam, cb) => cam.setDNS({
        fromDHCP: false,
        DNSManual: [{ type: 'IPv4', IPv4Address: '10.0.0.53' }, { type: 'IPv4', IPv4Address: '0.0.0.0' }],
    }, cb)],
    ['GetNetworkProtocols', (cam, cb) => cam.getNetworkProtocols(cb)],
    ['GetNTP', (cam, cb) => cam.getNTP(cb)],
    ['SetNTP', (cam, cb) => cam.setNTP({ fromDHCP: false, NTPManual: [{ type: 'DNS', DNSname: 'ntp.example' }] }, cb)],
    ['GetUsers', (cam, cb) => cam.getUsers(cb)],
    ['CreateUsers', (cam, cb) => cam.createUsers([{ username: 'guest', password: 'pw', userLevel: 'Operator' }], cb)],
    ['SetUser', (cam, cb) => cam.setUsers([{ username: 'guest', password: 'pw', userLevel: 'Operator' }], cb)],
    ['DeleteUsers', (cam, cb) => cam.deleteUsers(['guest'], cb)],
    ['GetPresets', (cam, cb) => cam.getPresets({ profileToken: profile }, cb)],
    ['GotoPreset', (cam, cb) => cam.gotoPreset({ profileToken: profile, preset: 'preset_2' }, cb)],
    ['SetPreset', (cam, cb) => cam.setPreset({ profileToken: profile, presetName: 'Door' }, cb)],
    ['RemovePreset', (cam, cb) => cam.removePreset({ profileToken: profile, presetToken: 'preset_2' }, cb)],
    ['ContinuousMove', (cam, cb) => cam.continuousMove({ profileToken: profile, x: 0.5, y: 0, onlySendPanTilt: true },
        cb)],
    ['Stop', (cam, cb) => cam.stop({ profileToken: profile, panTilt: true, zoom: true }, cb)],
    // Last, and to the address it already has: the client goes on at the
    // address it sets.
    ['SetNetworkInterfaces', (cam, cb) => cam.setNetworkInterfaces({
        interfaceToken: 'eth0',
        networkInterface: {
            enabled: true,
            IPv4: { enabled: true, manual: { address: '127.0.0.1', prefixLength: 8 }, DHCP: false },
        },
    }, cb)],
];

function runDevPtz(cam) {
    const errors = {};
    let i = 0;
    const next = () => {
        if (i === calls.length) {
            done({ error: null, calls: errors });
            return;
        }
        const [name, call] = calls[i++];
        call(cam, (err) => {
            errors[name] = err ? String(err.message || err) : null;
            next();
        });
    };
    next();
}

const cam = new Cam(options, function (err) {
    if (err) {
        done(summary(this, err));
        return;
    }
    if (process.argv.includes('--devptz')) {
        runDevPtz(this);
        return;
    }
    const what = arg('repeat', null);
    if (what) {
        repeat(this, what, parseInt(arg('count', '100'), 10));
        return;
    }
    const result = summary(this, null);
    const ptz = arg('ptz', null);
    if (!ptz) {
        done(result);
        return;
    }
    this.getConfigurationOptions(ptz, (e, opts) => {
        result.ptzOptionsError = e ? String(e.message || e) : null;
        result.ptzOptions = opts ? Object.keys(opts) : null;
        done(result);
    });
});
cam.on('error', () => {});
