// mozjpeg as the rate-distortion bench runs it: through sharp (npm), whose libvips is built
// with mozjpeg. Encodes one binary PPM (P6, 8 bits) at each quality given, 4:2:0, no metadata.
// Usage: NODE_PATH=DIR/node_modules node mozjpeg.js INPUT.ppm OUTPUT_PREFIX QUALITY...
// writes OUTPUT_PREFIX<quality>.jpg for each quality.
"use strict";
const fs = require("fs");
const sharp = require("sharp");

function readPpm(path) {
    const data = fs.readFileSync(path);
    // Header: "P6", width, height, maximum value, each after white space, then one space.
    const fields = [];
    let at = 0;
    while (fields.length < 4) {
        while (/\s/.test(String.fromCharCode(data[at]))) at++;
        const start = at;
        while (!/\s/.test(String.fromCharCode(data[at]))) at++;
        fields.push(data.toString("latin1", start, at));
    }
    if (fields[0] !== "P6" || fields[3] !== "255") throw new Error(path + ": not an 8-bit P6 PPM");
    const width = Number(fields[1]), height = Number(fields[2]);
    return { width, height, pixels: data.subarray(at + 1, at + 1 + width * height * 3) };
}

async function main() {
    const [input, prefix, ...qualities] = process.argv.slice(2);
    if (!input || !prefix || qualities.length === 0) {
        console.error("usage: node mozjpeg.js INPUT.ppm OUTPUT_PREFIX QUALITY...");
        process.exit(2);
    }
    const { width, height, pixels } = readPpm(input);
    for (const quality of qualities.map(Number)) {
        await sharp(pixels, { raw: { width, height, channels: 3 } })
            .jpeg({ quality, mozjpeg: true })
            .toFile(prefix + quality + ".jpg");
    }
}

main().catch((error) => {
    console.error(error.message);
    process.exit(1);
});
