import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { usePainted } from './painted';

function Later() {
  const painted = usePainted();
  return <p>{painted ? 'the rest' : 'first frame'}</p>;
}

describe('usePainted', () => {
  it('holds a part back for the first frame only, then shows it', async () => {
    render(<Later />);
    expect(screen.getByText('first frame')).toBeInTheDocument();
    expect(await screen.findByText('the rest')).toBeInTheDocument();
  });
});
