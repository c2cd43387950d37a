// Filled in by the build from cmake/BuildValues.cmake (see build_values.ts beside vite.config.ts).
declare const __CALVEDO_KEY_PREFIX__: string;

/** The service's key prefix, two letters and a hyphen, as the back end adds it to a pasted key. */
export const key_prefix: string = __CALVEDO_KEY_PREFIX__;
