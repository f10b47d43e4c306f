// Drives the npm onvif client (a test peer, never part of the system)
// against the ONVIF camera fixture and prints what it read as one JSON line.
//
//   node drive.js --host H --port P --user U --password W [--ptz TOKEN]
//                 [--secure --ca FILE] [--calls JSON]
//                 [--repeat capabilities|profiles|streamuri|move --count N]
//
// Without --repeat: connects (GetSystemDateAndTime, GetServices or
// GetCapabilities, GetVideoSources, GetProfiles), then asks the PTZ
// configuration options of TOKEN when given, then makes the --calls, a JSON
// list of [method, argument] pairs of the client (no argument: null), one
// after the other, reporting each one's error. With --repeat: connects, then
// makes that call N more times and reports their wall and CPU time (the
// benchmark's npm side; streamuri is GetCapabilities, GetProfiles and the
// stream address of the first three profiles, move a continuous move and
// its stop).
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

// The stream addresses of the first three profiles, as module 11 reads them.
function streamUris(cam, cb) {
    cam.getCapabilities((err) => {
        if (err) return cb(err);
        cam.getProfiles((e, profiles) => {
            if (e) return cb(e);
            const tokens = (profiles || []).slice(0, 3).map((p) => p.$.token);
            const next = (i) => {
                if (i === tokens.length) return cb(null);
                cam.getStreamUri({ protocol: 'RTSP', profileToken: tokens[i] }, (x) => (x ? cb(x) : next(i + 1)));
            };
            next(0);
        });
    });
}

// Makes the calls one after the other; each one's error (or null) in order.
function calls(cam, list, done) {
    const errors = [];
    const next = (i) => {
        if (i === list.length) return done(errors);
        const [method, argument] = list[i];
        const cb = (err) => {
            errors.push(err ? String(err.message || err) : null);
            next(i + 1);
        };
        if (argument === null || argument === undefined) cam[method](cb);
        else cam[method](argument, cb);
    };
    next(0);
}

function repeat(cam, what, count) {
    const move = (cb) => cam.continuousMove({ x: 0.5, y: 0, onlySendPanTilt: true },
        (e) => (e ? cb(e) : cam.stop({ panTilt: true, zoom: true }, cb)));
    const call =
        what === 'profiles'
            ? (cb) => cam.getProfiles(cb)
            : what === 'streamuri'
            ? (cb) => streamUris(cam, cb)
            : what === 'move'
            ? move
            : (cb) => cam.getCapabilities(cb);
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

const cam = new Cam(options, function (err) {
    if (err) {
        done(summary(this, err));
        return;
    }
    const what = arg('repeat', null);
    if (what) {
        repeat(this, what, parseInt(arg('count', '100'), 10));
        return;
    }
    const result = summary(this, null);
    const ptz = arg('ptz', null);
    const list = JSON.parse(arg('calls', '[]'));
    const finish = () =>
        calls(this, list, (errors) => {
            result.callErrors = errors;
            done(result);
        });
    if (!ptz) {
        finish();
        return;
    }
    this.getConfigurationOptions(ptz, (e, opts) => {
        result.ptzOptionsError = e ? String(e.message || e) : null;
        result.ptzOptions = opts ? Object.keys(opts) : null;
        finish();
    });
});
cam.on('error', () => {});
