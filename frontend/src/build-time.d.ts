/** When this front end was built, as an ISO 8601 UTC text (set by the build). */
declare const __ZORQ_BUILD_TIME__: string;
