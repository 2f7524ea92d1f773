// Lint of the front end: TypeScript, the rules of hooks and accessibility of
// the markup. Run by `make test` (npm run lint).
import js from '@eslint/js';
import globals from 'globals';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['node_modules', '../dist'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  reactHooks.configs.flat['recommended-latest'],
  jsxA11y.flatConfigs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // Our check box, switch and number field are controls like native ones.
      'jsx-a11y/label-has-associated-control': [
        'error',
        {
          labelComponents: ['FieldLabel'],
          controlComponents: ['Checkbox', 'Switch', 'InlineField', 'Input', 'Select', 'Textarea'],
          assert: 'either',
          depth: 3,
        },
      ],
    },
  },
  {
    // Tests build odd markup on purpose (a clickable wrapper to catch a click).
    files: ['src/**/*.test.{ts,tsx}'],
    rules: {
      'jsx-a11y/click-events-have-key-events': 'off',
      'jsx-a11y/no-static-element-interactions': 'off',
    },
  },
  {
    // The page bridge runs as a plain script in the page.
    files: ['public/**/*.js'],
    languageOptions: { globals: globals.browser, sourceType: 'script' },
  },
  {
    // Node scripts; the screenshot script also runs functions inside the page.
    files: ['scripts/**/*.mjs', 'tests/**/*.mjs', 'bench/**/*.mjs', '*.config.{js,ts}', 'vite.config.ts'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
