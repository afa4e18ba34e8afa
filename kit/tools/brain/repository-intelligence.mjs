// This module of the brain kit's Node engine is not written yet. The morvik engine carries the kit
// and answers its commands natively in the meantime.
process.stderr.write("tools/brain/repository-intelligence.mjs is not written yet; run `morvik brain status` instead.\n");
process.exit(3);
