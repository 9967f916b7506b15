#!/usr/bin/env node
// wenfold, the program itself compiled to WebAssembly, on Node's own files.
"use strict";
require("./run.cjs")("wenfold");
