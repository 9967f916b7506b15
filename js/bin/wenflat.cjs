#!/usr/bin/env node
// wenflat, the program itself compiled to WebAssembly, on Node's own files.
"use strict";
require("./run.cjs")("wenflat");
