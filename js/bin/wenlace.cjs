#!/usr/bin/env node
// wenlace, the program itself compiled to WebAssembly, on Node's own files.
"use strict";
require("./run.cjs")("wenlace");
