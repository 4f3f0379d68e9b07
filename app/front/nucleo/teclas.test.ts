import { expect, test } from 'vitest';
import { destinoEditable, plataformaDe, soloPrimario, teclaReservada } from './teclas.ts';

test('plataforma por el agente', () => {
  expect(plataformaDe('Mozilla/5.0 (Windows NT 10.0; Win64; x64)')).toBe('windows');
  expect(plataformaDe('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15')).toBe('linux');
  expect(plataformaDe('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)')).toBe('mac');
});

test('teclas reservadas y modificador primario', () => {
  const t = (key: string, m: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) => ({
    key, ctrlKey: false, metaKey: false, altKey: false, ...m,
  });
  for (const k of ['F3', 'F5', 'F7']) expect(teclaReservada(t(k), 'linux'), k).toBe(true);
  expect(teclaReservada(t('r', { ctrlKey: true }), 'linux')).toBe(true);
  expect(teclaReservada(t('P', { ctrlKey: true }), 'linux')).toBe(true);
  expect(teclaReservada(t('g', { metaKey: true }), 'mac')).toBe(true);
  expect(teclaReservada(t('r'), 'linux')).toBe(false);
  expect(teclaReservada(t('s', { ctrlKey: true }), 'linux')).toBe(false);
  expect(soloPrimario(t('s', { ctrlKey: true }), 'linux')).toBe(true);
  expect(soloPrimario(t('s', { ctrlKey: true, altKey: true }), 'linux')).toBe(false);
  expect(soloPrimario(t('s', { ctrlKey: true, metaKey: true }), 'linux')).toBe(false);
});

test('destinos que escriben', () => {
  const el = (tag: string, type?: string, editable = false) =>
    ({ tagName: tag.toUpperCase(), isContentEditable: editable, getAttribute: () => type ?? null }) as unknown as EventTarget;
  expect(destinoEditable(el('input'))).toBe(true);
  expect(destinoEditable(el('input', 'search'))).toBe(true);
  expect(destinoEditable(el('input', 'checkbox'))).toBe(false);
  expect(destinoEditable(el('input', 'RANGE'))).toBe(false);
  expect(destinoEditable(el('textarea'))).toBe(true);
  expect(destinoEditable(el('div', undefined, true))).toBe(true);
  expect(destinoEditable(el('button'))).toBe(false);
  expect(destinoEditable(null)).toBe(false);
});
