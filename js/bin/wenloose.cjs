#!/usr/bin/env node
// wenloose, the program itself compiled to WebAssembly, on Node's own files.
"use strict";
require("./run.cjs")("wenloose");
