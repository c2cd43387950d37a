import { readFileSync } from "node:fs";

// The values the page shares with the back end are set once, in cmake/BuildValues.cmake. A CMake build
// hands them over in the environment (an override with -D included); a build run by hand reads the
// defaults from that same file, so there is no second copy to fall out of step.

export interface PageBuildValues {
  key_prefix: string;
}

const key_prefix_shape = /^[a-z]{2}-$/;

export function page_build_values(env: Record<string, string | undefined>, cmake_file: URL): PageBuildValues {
  const key_prefix = env.CALVEDO_KEY_PREFIX || cmake_default(readFileSync(cmake_file, "utf8"), "CALVEDO_KEY_PREFIX");
  if (!key_prefix_shape.test(key_prefix)) {
    throw new Error(`CALVEDO_KEY_PREFIX must be two lower-case letters and a hyphen, not "${key_prefix}"`);
  }
  return { key_prefix };
}

export function cmake_default(text: string, name: string): string {
  const match = new RegExp(`^set\\(${name} "([^"]*)"`, "m").exec(text);
  if (!match) throw new Error(`${name} is not set in cmake/BuildValues.cmake`);
  return match[1]!;
}
